/*
 * Checks how Elf recognises 32-bit programs and AppImages. One test passes header bytes straight
 * in, the other passes paths, including some that are not regular files. In both, input that is
 * too short or of another kind gives false and no error.
 */
#include "apps/Elf.h"
#include "AppFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrova;

namespace {

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

} // namespace

TEST(ElfTest, DecidesFromTheIdentificationBytes) {
    struct Case {
        const char* label;
        std::string header;
        bool system64;
        bool is32;
        bool appImage;
    };
    // A 32-bit header counts as 32-bit only on a 64-bit system, so the first two cases share their
    // bytes and differ in the answer. The 15-byte case is one short of a full identification
    // block.
    const std::vector<Case> cases{
        {"32-bit on a 64-bit system", test::elfBytes(1, false, 16), true, true, false},
        {"32-bit on a 32-bit system", test::elfBytes(1, false, 16), false, false, false},
        {"64-bit", test::elfBytes(2, false, 16), true, false, false},
        {"AppImage type 2", test::elfBytes(2, true, 16), true, false, true},
        {"AppImage type 1",
         [] {
             auto b = test::elfBytes(2, true, 16);
             // Offset 10 holds the AppImage type: 1 and 2 are accepted, 3 is not.
             b[10] = 1;
             return b;
         }(),
         true, false, true},
        {"unknown AppImage type",
         [] {
             auto b = test::elfBytes(2, true, 16);
             b[10] = 3;
             return b;
         }(),
         true, false, false},
        {"marker without ELF",
         [] {
             auto b = test::elfBytes(1, true, 16);
             b[1] = 'X';
             return b;
         }(),
         true, false, false},
        {"15 bytes", test::elfBytes(1, true, 16).substr(0, 15), true, false, false},
        {"a script", "#!/bin/sh\necho hello there\n", true, false, false},
        {"empty", "", true, false, false},
    };
    for (const auto& c : cases) {
        auto data = bytes(c.header);
        EXPECT_EQ(Elf::is32BitOnly(data, c.system64), c.is32) << c.label;
        EXPECT_EQ(Elf::isAppImage(data), c.appImage) << c.label;
    }
}

TEST(ElfTest, ReadsRegularFilesOnly) {
    test::TempDir dir("elf");
    auto old = dir.write("old", test::elfBytes(1, false));
    auto image = dir.write("App.AppImage", test::elfBytes(2, true));
    auto shortFile = dir.write("short", test::elfBytes(1, true).substr(0, 10));
    auto folder = dir.mkdir("folder.AppImage");
    auto fifo = dir / "fifo";
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // careless open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The expected value follows the machine: true on a 64-bit system, false on a 32-bit one.
    EXPECT_EQ(Elf::is32BitOnly(old), Elf::systemIs64Bit());
    EXPECT_TRUE(Elf::isAppImage(image));
    EXPECT_FALSE(Elf::is32BitOnly(image));
    for (const auto& path : {shortFile, folder, fifo, dir / "missing"}) {
        EXPECT_FALSE(Elf::isAppImage(path)) << path;
        EXPECT_FALSE(Elf::is32BitOnly(path)) << path;
    }
    // The real programs of this system.
    EXPECT_FALSE(Elf::isAppImage("/bin/sh"));
}
