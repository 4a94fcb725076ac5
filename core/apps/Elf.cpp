/*
 * Judges executables by their first 16 bytes. The overloads taking a path read those bytes from
 * disk and pass whatever arrived to the overloads taking a span, which decide without touching a
 * file. A failed or short read just yields a shorter span, so it ends as false and needs no error
 * path.
 */
#include "apps/Elf.h"

#include "UniqueFd.h"
#include "platform/NoAtime.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kestrova::Elf {
namespace {

constexpr std::array<std::uint8_t, 4> magic{0x7F, 'E', 'L', 'F'};
constexpr std::size_t classOffset = 4;
constexpr std::uint8_t class32 = 1;
constexpr std::size_t appImageOffset = 8;

// The length test guards the later indexing: callers look at byte 4 or bytes 8 to 10 only after
// this returned true, so a 15-byte span is refused first.
bool isElf(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= headerBytes && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// Reads the identification bytes of a regular file; an empty span's worth when it cannot.
std::size_t readHeader(const std::filesystem::path& file, std::array<std::uint8_t, headerBytes>& bytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    UniqueFd fd(NoAtime::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return 0;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    std::size_t total = 0;
    // One read may deliver less than asked, so it repeats until 16 bytes, end of file or an error.
    while (total < bytes.size()) {
        ssize_t got = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

} // namespace

bool is32BitOnly(std::span<const std::uint8_t> bytes, bool system64) {
    return system64 && isElf(bytes) && bytes[classOffset] == class32;
}

bool is32BitOnly(const std::filesystem::path& file) {
    std::array<std::uint8_t, headerBytes> bytes{};
    std::size_t read = readHeader(file, bytes);
    return is32BitOnly(std::span<const std::uint8_t>(bytes.data(), read), systemIs64Bit());
}

bool isAppImage(std::span<const std::uint8_t> bytes) {
    return isElf(bytes) && bytes[appImageOffset] == 'A' && bytes[appImageOffset + 1] == 'I' &&
           (bytes[appImageOffset + 2] == 1 || bytes[appImageOffset + 2] == 2);
}

bool isAppImage(const std::filesystem::path& file) {
    std::array<std::uint8_t, headerBytes> bytes{};
    std::size_t read = readHeader(file, bytes);
    return isAppImage(std::span<const std::uint8_t>(bytes.data(), read));
}

bool systemIs64Bit() {
    static const bool answer = [] {
        struct utsname name {};
        if (::uname(&name) != 0)
            return sizeof(void*) == 8;
        std::string_view machine = name.machine;
        // "x86_64" and "aarch64" contain "64"; "s390x" does not, so it is compared by name.
        return machine.find("64") != std::string_view::npos || machine == "s390x";
    }();
    return answer;
}

} // namespace kestrova::Elf
