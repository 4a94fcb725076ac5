/*
 * Carries messages over Unix stream sockets as frames, each a four-byte big-endian length followed
 * by that many bytes. Received bytes go through feed into one buffer, from which next cuts whole
 * frames; readFrame drives the two from a socket, and writeFrame sends what encodeFrame builds. An
 * announced length above the limit fails the reader for good. connectTo and listenAt return a
 * descriptor the caller must close, or -1 with errno set.
 */
#include "HelperTransport.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrova {

FrameReader::FrameReader(uint32_t maxFrameBytes) : max_(maxFrameBytes) {}

void FrameReader::feed(std::span<const char> bytes) {
    if (!failed_)
        buffer_.append(bytes.data(), bytes.size());
}

std::optional<uint32_t> FrameReader::announcedLength() const {
    if (failed_ || buffer_.size() < 4)
        return std::nullopt;
    uint32_t length = 0;
    // The cast to unsigned keeps a byte of 0x80 or more from sign-extending over the others. Bytes
    // 00 01 00 02 give 65538.
    for (int i = 0; i < 4; ++i)
        length = (length << 8) | static_cast<unsigned char>(buffer_[static_cast<size_t>(i)]);
    return length;
}

void FrameReader::reserveAnnounced() {
    // The limit is tested before reserving, so a peer's claimed length alone cannot make this
    // allocate more than a permitted frame.
    if (auto length = announcedLength(); length && *length <= max_)
        buffer_.reserve(size_t{4} + *length);
}

std::optional<std::string> FrameReader::next() {
    auto announced = announcedLength();
    if (!announced)
        return std::nullopt;
    const uint32_t length = *announced;
    if (length > max_) {
        failed_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    // The subtraction cannot wrap: announcedLength answered, so at least four bytes are there. A
    // length of 0 passes and yields an empty frame, which is not the same as no frame.
    if (buffer_.size() - 4 < length)
        return std::nullopt;
    if (buffer_.size() == size_t{4} + length) {
        // The buffer holds this frame alone: it becomes the frame, without a copy.
        buffer_.erase(0, 4);
        std::string frame = std::move(buffer_);
        buffer_ = std::string();
        return frame;
    }
    std::string frame = buffer_.substr(4, length);
    // Bytes after this frame belong to later ones and stay for the next call.
    buffer_.erase(0, size_t{4} + length);
    return frame;
}

std::string encodeFrame(std::string_view payload) {
    const auto length = static_cast<uint32_t>(payload.size());
    std::string frame;
    frame.reserve(payload.size() + 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>((length >> shift) & 0xff));
    frame.append(payload);
    return frame;
}

namespace Socket {

bool writeFrame(int fd, std::string_view payload) {
    const std::string frame = encodeFrame(payload);
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would by default end the process.
        ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // Part of the frame may already be out, so after false the connection cannot carry another
        // frame.
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

ReadStatus readFrame(int fd, FrameReader& reader, std::string& frame) {
    char buffer[65536];
    for (;;) {
        // Asked before receiving: an earlier recv may have brought several frames, and waiting for
        // more bytes could then block with an answer already held.
        if (auto next = reader.next()) {
            frame = std::move(*next);
            return ReadStatus::frame;
        }
        if (reader.failed())
            return ReadStatus::broken;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A Unix socket reports ECONNRESET when the peer closed with data still unread in its
        // queue.
        if (n < 0)
            return errno == ECONNRESET && !reader.midFrame() ? ReadStatus::unread : ReadStatus::broken;
        if (n == 0)
            return reader.midFrame() ? ReadStatus::broken : ReadStatus::closed;
        reader.feed({buffer, static_cast<size_t>(n)});
    }
}

namespace {

bool fillAddress(std::string_view path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // Equality is refused too, leaving room for the terminating zero that the cleared address
    // supplies.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A stream socket for the address of `path`, or -1 with errno set.
int socketFor(std::string_view path, sockaddr_un& address) {
    if (!fillAddress(path, address))
        return -1;
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Closes `fd` keeping the errno of the failure that came before.
int closeFailed(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

} // namespace

int connectTo(std::string_view path) {
    sockaddr_un address;
    int fd = socketFor(path, address);
    if (fd < 0)
        return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? closeFailed(fd) : fd;
}

int listenAt(std::string_view path, unsigned mode) {
    sockaddr_un address;
    int fd = socketFor(path, address);
    if (fd < 0)
        return -1;
    // Bound under a temporary name and renamed once listening, so the path never names a socket
    // that refuses connections.
    const std::string finalPath(path);
    const std::string temporary = finalPath + "." + std::to_string(::getpid()) + ".new";
    sockaddr_un bound;
    // The temporary name is longer, so a path that fits by itself can still fail here: process
    // 1234 adds nine bytes.
    if (!fillAddress(temporary, bound))
        return closeFailed(fd);
    ::unlink(temporary.c_str());
    // The mode is set before the rename, so the final path never shows a socket with other
    // permissions; rename also replaces a socket file left there.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) < 0 ||
        ::chmod(temporary.c_str(), static_cast<mode_t>(mode)) < 0 || ::listen(fd, 64) < 0 ||
        ::rename(temporary.c_str(), finalPath.c_str()) < 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return closeFailed(fd);
    }
    return fd;
}

} // namespace Socket
} // namespace kestrova
