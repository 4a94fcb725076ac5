// A quick look at one file, drawn inside the program and never handed to another program: an
// image (up to a size cap), the start of a text file, a folder's first names, or else the item's
// facts. One reading for every screen that previews what it lists.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace kestrova::app {

class FilePreview {
public:
    // Larger image files are described, not decoded.
    static constexpr int64_t imageFileLimit = 64 * 1000 * 1000;
    // How much of a text file is shown.
    static constexpr int64_t textLimit = 64 * 1024;
    // How many of a folder's names are listed.
    static constexpr int folderNames = 40;

    // kind ("image", "text" or "info"), name, path, isDir, sizeText, dateText, and imageUrl for an
    // image, text for a text file. Reads only the item itself, never a folder's content.
    static QVariantMap describe(const QString& path);

    // The first `folderNames` names in a folder, hidden ones too, sorted by name, one a line; empty
    // for what is no folder (a link to one included) or cannot be listed.
    static QString folderEntries(const QString& path);

    // The bytes as text when they read as UTF-8 without NUL bytes (a sequence cut at the end of a
    // truncated read is dropped); a null QString otherwise.
    static QString textOf(const QByteArray& bytes, bool truncated);
};

} // namespace kestrova::app
