// The socket the two programs talk over: a Unix stream socket carrying frames of a 4-byte
// big-endian length followed by that many bytes of JSON. A frame over the cap, or a length
// the peer never delivers, ends the connection; nothing else is affected.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

// Splits a byte stream into frames. Feed it what arrives; take frames while there are some.
class FrameReader {
public:
    explicit FrameReader(uint32_t maxFrameBytes);

    void feed(std::span<const char> bytes);
    // The next complete frame, if one has arrived.
    std::optional<std::string> next();
    // True once a length over the cap arrived; the stream cannot be trusted past that point.
    bool failed() const { return failed_; }
    // True when part of a frame is buffered (a peer that closes now sent a short frame).
    bool midFrame() const { return !buffer_.empty(); }
    // The length the next frame announced, once its 4-byte header has arrived.
    std::optional<uint32_t> announcedLength() const;
    // Makes room for the whole announced frame at once (within the cap), so a large frame takes
    // one allocation of its own size rather than a growing buffer up to twice as large.
    void reserveAnnounced();

private:
    uint32_t max_;
    std::string buffer_;
    bool failed_ = false;
};

std::string encodeFrame(std::string_view payload);

namespace Socket {

// Blocking send of a whole frame, without SIGPIPE. False when the peer is gone.
bool writeFrame(int fd, std::string_view payload);

enum class ReadStatus { frame, closed, broken, unread };
// Blocks until a whole frame arrives. `closed` is a clean end between frames; `broken` is an
// oversize length, a short frame or a read error; `unread` is a peer that closed with something
// sent to it still unread (the kernel resets the connection then).
ReadStatus readFrame(int fd, FrameReader& reader, std::string& frame);

// A connected client socket, or -1 with errno set (ENOENT, ECONNREFUSED when nobody listens).
int connectTo(std::string_view path);
// A listening socket at path (whatever was there is replaced), or -1 with errno.
int listenAt(std::string_view path, unsigned mode);

} // namespace Socket
} // namespace kestrova
