/*
 * Decides how one path can be previewed and returns it as a map for the screen. describe() starts
 * from kind "info" with the item's facts and raises it to "image" or "text" only when the checks
 * for that kind pass, so a failed read still leaves a usable answer. For text, readStart() fetches
 * a bounded piece and textOf() decides whether it is text at all. folderEntries() is separate, and
 * describe() does not call it.
 */
#include "FilePreview.h"

#include "cleanup/Format.h"
#include "design/QtText.h"
#include "platform/FileInfo.h"
#include "UniqueFd.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace kestrova::app {
namespace {

// The first `limit` bytes of a regular file, opened without following a link; false when it is
// no regular file or cannot be read.
bool readStart(const QString& path, int64_t limit, QByteArray& bytes, bool& truncated) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type is then
    // checked on the open descriptor, so the file checked is the file read.
    UniqueFd fd(::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return false;
    auto info = FileInfo::readFd(fd.get());
    if (!info || !info->isRegular())
        return false;
    // One byte beyond the limit is asked for, to tell a longer file from one that ends exactly
    // there: with a limit of 65536, only a total of 65537 sets truncated.
    bytes.resize(static_cast<qsizetype>(limit) + 1);
    qsizetype total = 0;
    // A single read may return fewer bytes than asked, so it repeats until the buffer is full or
    // the file ends.
    while (total < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += got;
    }
    truncated = total > limit;
    bytes.resize(std::min<qsizetype>(total, static_cast<qsizetype>(limit)));
    return true;
}

} // namespace

QString FilePreview::textOf(const QByteArray& bytes, bool truncated) {
    if (bytes.contains('\0'))
        return {};
    QByteArray whole = bytes;
    if (truncated) {
        // Drop a multi-byte sequence the limit cut in two.
        qsizetype start = whole.size();
        // Steps back over at most three continuation bytes to the lead byte, whose value gives the
        // sequence's full length. For "€" (E2 82 AC) cut after 82, there is one continuation byte
        // and a length of 3; 1 + 1 < 3, so both bytes go. A complete sequence stays.
        int continuation = 0;
        while (start > 0 && continuation < 3 &&
               (static_cast<unsigned char>(whole[start - 1]) & 0xC0) == 0x80) {
            --start;
            ++continuation;
        }
        if (start > 0) {
            const auto lead = static_cast<unsigned char>(whole[start - 1]);
            const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (length > 1 && continuation + 1 < length)
                whole.truncate(start - 1);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(whole);
    if (decoder.hasError())
        return {};
    // Null is reserved for "not text", so an empty result is turned into a non-null empty string.
    return decoded.isNull() ? QString(QStringLiteral("")) : decoded;
}

QString FilePreview::folderEntries(const QString& path) {
    const auto info = FileInfo::read(path.toStdString());
    if (!info || !info->isDirectory())
        return {};
    const auto names =
        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    return names.mid(0, folderNames).join('\n');
}

QVariantMap FilePreview::describe(const QString& path) {
    QVariantMap shown{{"path", path}, {"name", QFileInfo(path).fileName()}, {"kind", "info"}};
    const auto info = FileInfo::read(path.toStdString());
    if (!info) {
        shown.insert("sizeText", QString());
        shown.insert("dateText", QStringLiteral("Not found"));
        shown.insert("isDir", false);
        return shown;
    }
    shown.insert("isDir", info->isDirectory());
    shown.insert("sizeText", qt::text(Format::bytes(info->isRegular() ? info->length : info->allocated)));
    QString date;
    if (info->modified) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(info->modified->time_since_epoch()).count();
        date = QStringLiteral("Modified ") +
               QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d MMM yyyy, HH:mm"));
    }
    shown.insert("dateText", date);
    if (!info->isRegular())
        return shown;

    // Images are tried before text, and a file over the size cap falls through to the text check.
    if (info->length <= imageFileLimit && !QImageReader::imageFormat(path).isEmpty()) {
        shown.insert("kind", "image");
        shown.insert("imageUrl", QUrl::fromLocalFile(path));
        return shown;
    }
    QByteArray bytes;
    bool truncated = false;
    if (readStart(path, textLimit, bytes, truncated)) {
        const QString body = textOf(bytes, truncated);
        // An empty file decodes as text but has nothing to show, so it stays "info".
        if (!body.isNull() && !bytes.isEmpty()) {
            shown.insert("kind", "text");
            shown.insert("text", body);
        }
    }
    return shown;
}

} // namespace kestrova::app
