/*
 * Finds damaged shader files by unpacking each one and comparing the result with the length it
 * declares, then deletes those that fail. mend lists the folder, readShader loads a file under
 * limits on its type and size, and whole judges the bytes without keeping the output.
 */
#include "design/EffectShaderCache.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <array>
#include <cstdint>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kestrova::design::EffectShaderCache {
namespace {

// A blur shader takes a few kilobytes; a file far larger is none the effects wrote.
constexpr off_t largestShader = 4 * 1024 * 1024;

// The file's bytes, where it is a regular file of a shader's size (a planted pipe or link is not
// read); nothing otherwise.
std::optional<QByteArray> readShader(const QString& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> bytes;
    // The check uses the open descriptor, so it describes the very file that is read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= largestShader) {
        bytes.emplace(static_cast<qsizetype>(st.st_size), '\0');
        qsizetype got = 0;
        while (got < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + got, static_cast<size_t>(bytes->size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        // A read error or a file that shrank ends the loop early; only the bytes received are
        // kept.
        bytes->truncate(got);
    }
    ::close(fd);
    return bytes;
}

} // namespace

QString folder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/_qt_QGfxShaderBuilder_" QT_VERSION_STR);
}

bool whole(const QByteArray& bytes) {
    constexpr qsizetype lengthBytes = 4;
    if (bytes.size() <= lengthBytes)
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    // The length is stored high byte first: 0, 0, 16, 0 means 4096.
    const uint32_t expected =
        (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | uint32_t(data[3]);
    z_stream stream{};
    if (expected == 0 || inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data + lengthBytes);
    stream.avail_in = static_cast<uInt>(bytes.size() - lengthBytes);
    std::array<Bytef, 16384> out{};
    int status = Z_OK;
    // Each round overwrites the buffer, since only the total matters. A cut stream ends the loop
    // with an error status once inflate can make no progress.
    while (status == Z_OK) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
    }
    // Bytes left after the stream, or a total that differs from the declared length, also make the
    // file not whole.
    const bool ended = status == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == expected;
    inflateEnd(&stream);
    return ended;
}

int mend(const QString& folder) {
    int taken = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.qsb")}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        const auto bytes = readShader(path);
        // A file that could not be read or is too large gives no bytes and stays where it is.
        if (bytes && !whole(*bytes) && ::unlink(QFile::encodeName(path).constData()) == 0)
            ++taken;
    }
    return taken;
}

} // namespace kestrova::design::EffectShaderCache
