// The disk map's own preview of one item, drawn inside the program: never handed to another
// program. An image (up to a size cap), the start of a text file, or else the item's facts.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace kestrova::app {

class OrbiscopePreview {
public:
    // Larger image files are described, not decoded.
    static constexpr int64_t imageFileLimit = 64 * 1000 * 1000;
    // How much of a text file is shown.
    static constexpr int64_t textLimit = 64 * 1024;

    // kind ("image", "text" or "info"), name, path, isDir, sizeText, dateText, and imageUrl for an
    // image, text for a text file.
    static QVariantMap describe(const QString& path);

    // The bytes as text when they read as UTF-8 without NUL bytes (a sequence cut at the end of a
    // truncated read is dropped); a null QString otherwise.
    static QString textOf(const QByteArray& bytes, bool truncated);
};

} // namespace kestrova::app
