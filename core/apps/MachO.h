// Whether an application's main executable can only run as 32-bit code: a Mach-O file (thin or
// universal) none of whose architectures is 64-bit Intel or 64-bit Arm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace kestrova::MachO {

// At most this many bytes of an executable are read; a table of 63 records of 32 bytes ends
// well inside it.
inline constexpr std::size_t headerBytes = 4096;

// The four bytes at `offset` (the caller checks offset + 4 <= size), big-endian or the reverse.
std::uint32_t readUInt32(std::span<const std::uint8_t> bytes, std::size_t offset, bool bigEndian);

// False for anything that is not a recognisable Mach-O header, never an error.
bool is32BitOnly(std::span<const std::uint8_t> bytes);
// False when the file is missing, unreadable, a folder, shorter than 8 bytes or not Mach-O.
bool is32BitOnly(const std::filesystem::path& file);

} // namespace kestrova::MachO
