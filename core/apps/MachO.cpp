/*
 * Tells from the first bytes of a file whether its header names a 64-bit architecture. The file
 * overload reads up to `headerBytes` of a regular file and hands them to the span overload, which
 * picks a row of `magics` by the first four bytes and then checks either the one CPU type or a
 * table of them. Whatever cannot be opened, read or recognised ends in false.
 */
#include "apps/MachO.h"

#include "platform/NoAtime.h"
#include "UniqueFd.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::MachO {
namespace {

constexpr std::uint32_t cpuX86_64 = 0x01000007;
constexpr std::uint32_t cpuArm64 = 0x0100000C;
// A larger count is taken for a Java class file or garbage rather than a universal binary.
constexpr std::uint32_t maxArchitectures = 63;

struct Magic {
    std::uint32_t value; // as read little-endian from offset 0
    bool fat;
    bool bigEndian; // byte order of every later field
    std::size_t recordSize;
};

// A file starting with the bytes CA FE BA BE reads as 0xBEBAFECA, so that row marks its later
// fields big-endian.
constexpr std::array<Magic, 8> magics{{
    {0xFEEDFACE, false, false, 0},
    {0xFEEDFACF, false, false, 0},
    {0xCEFAEDFE, false, true, 0},
    {0xCFFAEDFE, false, true, 0},
    {0xBEBAFECA, true, true, 20},
    {0xBFBAFECA, true, true, 32},
    {0xCAFEBABE, true, false, 20},
    {0xCAFEBABF, true, false, 32},
}};

bool is64Bit(std::uint32_t cpuType) {
    return cpuType == cpuX86_64 || cpuType == cpuArm64;
}

} // namespace

std::uint32_t readUInt32(std::span<const std::uint8_t> bytes, std::size_t offset, bool bigEndian) {
    std::uint32_t value = (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
                          (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
    if (bigEndian)
        return value;
    // The bytes 07 00 00 01 were joined as 0x07000001 and turn into 0x01000007, `cpuX86_64`.
    return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

bool is32BitOnly(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8)
        return false;
    std::uint32_t value = readUInt32(bytes, 0, false);
    const Magic* magic = nullptr;
    for (const auto& candidate : magics)
        if (candidate.value == value)
            magic = &candidate;
    if (!magic)
        return false;
    if (!magic->fat)
        return !is64Bit(readUInt32(bytes, 4, magic->bigEndian));
    std::uint32_t count = readUInt32(bytes, 4, magic->bigEndian);
    // With a count of zero the loop below would check nothing and the answer would be true.
    if (count == 0 || count > maxArchitectures)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Records follow the 8 bytes of magic and count, so with 20-byte records the third starts
        // at 48 and needs 52 bytes.
        std::size_t offset = 8 + std::size_t{i} * magic->recordSize;
        if (bytes.size() < offset + 4)
            return false;
        if (is64Bit(readUInt32(bytes, offset, magic->bigEndian)))
            return false;
    }
    return true;
}

bool is32BitOnly(const std::filesystem::path& file) {
    // O_NONBLOCK so a FIFO planted as the executable is never waited on.
    UniqueFd fd(NoAtime::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return false;
    struct stat info {};
    // Opening a folder read-only succeeds, so the type is checked here, on the descriptor that is
    // read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::array<std::uint8_t, headerBytes> buffer{};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t got = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // Only the bytes read are passed, so the buffer's zero padding is not taken for header fields.
    return is32BitOnly(std::span<const std::uint8_t>(buffer.data(), filled));
}

} // namespace kestrova::MachO
