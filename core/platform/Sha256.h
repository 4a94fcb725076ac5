// SHA-256 of bytes and of files, through OpenSSL's EVP (hardware accelerated where the CPU
// allows). Files are read in 1 MiB blocks without touching their access time where permitted.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrova::Sha256 {

using Digest = std::array<std::uint8_t, 32>;

Digest of(std::span<const std::uint8_t> bytes);
Digest of(std::string_view bytes);

// The digest of a file's first `limit` bytes (all of it when absent). Nothing when it cannot be
// opened or read, or is not a regular file: a FIFO or device never blocks the caller. `stop` is
// looked at before every block: a stopped read ends at once, with nothing.
std::optional<Digest> ofFile(const std::filesystem::path& path,
                             std::optional<std::uint64_t> limit = std::nullopt,
                             const std::stop_token& stop = {});

// The same for a file that must have `length` bytes before and after the read (the length a walk
// recorded): at most that much is read, and a file that changed size gives nothing.
std::optional<Digest> ofFileOfLength(const std::filesystem::path& path, std::int64_t length,
                                     std::optional<std::uint64_t> limit = std::nullopt,
                                     const std::stop_token& stop = {});

// The same for a file already open; reads from offset 0.
std::optional<Digest> ofDescriptor(int fd, std::optional<std::uint64_t> limit = std::nullopt,
                                   const std::stop_token& stop = {});

// Lowercase hexadecimal, 64 characters.
std::string hex(const Digest& digest);

} // namespace kestrova::Sha256
