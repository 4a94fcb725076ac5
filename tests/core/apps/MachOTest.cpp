/*
 * Checks when a Mach-O header counts as 32-bit only, first on bytes in memory and then on files.
 * The helpers build headers byte by byte, so a case states its form, byte order and CPU types and
 * needs no real binary. One table of cases goes through the byte form of the check, and the last
 * test writes similar headers to a temporary folder and passes paths. In these cases the answer is
 * true when a complete header names 32-bit CPUs alone, and false for everything else, unreadable
 * input included.
 */
#include "apps/MachO.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends four bytes. Big-endian shifts by 24, 16, 8, 0 and little-endian by 0, 8, 16, 24, so the
// result does not depend on the byte order of the machine running the test.
void put(Bytes& bytes, std::uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        int shift = bigEndian ? 24 - 8 * i : 8 * i;
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The result is exactly eight bytes, magic and CPU type, which is the shortest input the cases
// accept; the seven-byte case is refused.
Bytes thin(std::uint8_t form, std::uint32_t cpu, bool bigEndian) {
    Bytes bytes = bigEndian ? Bytes{0xFE, 0xED, 0xFA, form} : Bytes{form, 0xFA, 0xED, 0xFE};
    put(bytes, cpu, bigEndian);
    return bytes;
}

// A universal header with the given CPU types; `declared` overrides the count written.
Bytes fat(Bytes magic, bool bigEndian, size_t recordSize, const std::vector<std::uint32_t>& cpus,
          std::optional<std::uint32_t> declared = std::nullopt) {
    // Each record is its CPU type followed by zeros up to `recordSize`. With two CPUs and 20-byte
    // records the header is 8 + 2 * 20 = 48 bytes.
    Bytes bytes = std::move(magic);
    put(bytes, declared.value_or(static_cast<std::uint32_t>(cpus.size())), bigEndian);
    for (auto cpu : cpus) {
        put(bytes, cpu, bigEndian);
        bytes.resize(bytes.size() + recordSize - 4, 0);
    }
    return bytes;
}

const Bytes fat32{0xCA, 0xFE, 0xBA, 0xBE};
const Bytes fat64{0xCA, 0xFE, 0xBA, 0xBF};
const Bytes fat32Swapped{0xBE, 0xBA, 0xFE, 0xCA};
const Bytes fat64Swapped{0xBF, 0xBA, 0xFE, 0xCA};
// The 64-bit types carry the bit 0x01000000: x86_64 is i386 (7) with that bit set.
constexpr std::uint32_t x86_64 = 0x01000007;
constexpr std::uint32_t arm64 = 0x0100000C;
constexpr std::uint32_t i386 = 7;
constexpr std::uint32_t ppc = 18;

struct Case {
    const char* name;
    Bytes bytes;
    bool expected;
};

} // namespace

TEST(MachOTest, ReadsUInt32InBothByteOrders) {
    // The leading zero byte makes the offset matter: a read from 0 instead of 1 would give
    // 0x00123456.
    Bytes bytes{0x00, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(MachO::readUInt32(bytes, 1, true), 0x12345678u);
    EXPECT_EQ(MachO::readUInt32(bytes, 1, false), 0x78563412u);
}

TEST(MachOTest, DecidesFromTheHeaderBytes) {
    std::vector<std::uint32_t> sixtyThree(63, i386);
    std::vector<std::uint32_t> sixtyFour(64, i386);
    // Declares three records but holds two: 48 bytes where 8 + 3 * 20 = 68 are needed. Both
    // records are i386, so only the missing third can make the answer false.
    auto truncated = fat(fat32, true, 20, {i386, i386}, 3);
    const std::vector<Case> cases{
        {"seven bytes", Bytes{0xCE, 0xFA, 0xED, 0xFE, 7, 0, 0}, false},
        {"thin 32-bit header, i386", thin(0xCE, i386, false), true},
        {"thin 64-bit header, other cpu", thin(0xCF, ppc, false), true},
        {"thin x86_64", thin(0xCE, x86_64, false), false},
        {"thin arm64 64-bit form", thin(0xCF, arm64, false), false},
        {"thin big-endian x86_64", thin(0xCE, x86_64, true), false},
        {"thin big-endian arm64", thin(0xCF, arm64, true), false},
        {"thin big-endian i386", thin(0xCE, i386, true), true},
        {"fat i386 + x86_64", fat(fat32, true, 20, {i386, x86_64}), false},
        {"fat i386 + ppc", fat(fat32, true, 20, {i386, ppc}), true},
        {"fat arm64 last", fat(fat32, true, 20, {i386, ppc, arm64}), false},
        {"fat count 0", fat(fat32, true, 20, {}), false},
        {"fat count 64", fat(fat32, true, 20, sixtyFour), false},
        {"fat count 63", fat(fat32, true, 20, sixtyThree), true},
        // 64-bit CPU at record 1 of a 32-byte table: a 20-byte stride would miss it.
        {"fat 32-byte records", fat(fat64, true, 32, {i386, x86_64}), false},
        {"fat 32-byte records, 32-bit only", fat(fat64, true, 32, {i386, ppc}), true},
        {"fat swapped", fat(fat32Swapped, false, 20, {i386, arm64}), false},
        {"fat swapped 32-bit only", fat(fat32Swapped, false, 20, {ppc, i386}), true},
        {"fat swapped 32-byte records", fat(fat64Swapped, false, 32, {i386, x86_64}), false},
        {"fat table runs past the bytes", truncated, false},
        {"shell script", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, false},
        {"empty", Bytes{}, false},
    };
    // The explicit span selects the check on bytes; the next test calls the one that takes a path.
    for (const auto& c : cases)
        EXPECT_EQ(MachO::is32BitOnly(std::span<const std::uint8_t>(c.bytes)), c.expected) << c.name;
}

TEST(MachOTest, ReadsFilesAndRefusesWhatIsNoExecutable) {
    test::TempDir dir;
    auto write = [&](const char* name, const Bytes& bytes) {
        return dir.write(name, std::string(bytes.begin(), bytes.end()));
    };
    auto eightBytes = write("i386", thin(0xCE, i386, false));
    auto universal = write("universal", fat(fat32, true, 20, {i386, x86_64}));
    // Past the 4096 bytes read, nothing counts.
    Bytes padded = fat(fat32, true, 20, {i386});
    // The one-record table ends at byte 28, well inside what is read, so a file longer than the
    // read limit must still be judged by its header.
    padded.resize(5000, 0);
    auto paddedFile = write("padded", padded);
    auto text = dir.write("script.sh", "#!/bin/sh\necho hello\n");
    auto empty = dir.write("empty");
    auto folder = dir.mkdir("Contents");

    EXPECT_TRUE(MachO::is32BitOnly(eightBytes));
    EXPECT_FALSE(MachO::is32BitOnly(universal));
    EXPECT_TRUE(MachO::is32BitOnly(paddedFile));
    EXPECT_FALSE(MachO::is32BitOnly(text));
    EXPECT_FALSE(MachO::is32BitOnly(empty));
    EXPECT_FALSE(MachO::is32BitOnly(folder));
    EXPECT_FALSE(MachO::is32BitOnly(dir / "missing"));
}
