// What the inventory reads from an executable's ELF header: whether it is 32-bit code on a 64-bit
// system (which newer systems no longer run without extra libraries), and whether it is an
// AppImage, which marks itself with "AI" and its type in the header's padding bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace kestrova::Elf {

// Only the identification bytes are looked at.
inline constexpr std::size_t headerBytes = 16;

// True for an ELF header of class 32 when `system64` (the running system is 64-bit); false for
// anything that is not an ELF header, never an error.
bool is32BitOnly(std::span<const std::uint8_t> bytes, bool system64);
// The same for a file, on this system; false when it is missing, unreadable, a folder or short.
bool is32BitOnly(const std::filesystem::path& file);

// An ELF header carrying the AppImage marker of type 1 or 2 at bytes 8 to 10.
bool isAppImage(std::span<const std::uint8_t> bytes);
// The same for a regular file; false for anything else.
bool isAppImage(const std::filesystem::path& file);

// Whether the running system is 64-bit, whatever this program was built as.
bool systemIs64Bit();

} // namespace kestrova::Elf
