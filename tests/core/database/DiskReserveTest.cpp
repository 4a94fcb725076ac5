#include "database/DiskReserve.h"

#include "support/MountedBtrfs.h"
#include "support/MountedExt4.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using namespace kestrova;

namespace {

int64_t heldBytes(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return static_cast<int64_t>(st.st_blocks) * 512;
}

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Giving the reserve up gives its blocks to the disk but keeps the file: a disk whose metadata is
// full (btrfs) takes no new file, and the reserve could not be made there again. Kept again, the
// same file takes its blocks back; given up with none, nothing is given.
TEST(DiskReserveTest, AReserveGivenUpKeepsItsFileAndTakesItsBlocksAgain) {
    test::TempDir dir("reserve");
    const DiskReserve reserve(dir.path());
    reserve.keep();
    ASSERT_GE(heldBytes(reserve.file()), DiskReserve::bytes);
    struct stat before {};
    ASSERT_EQ(::stat(reserve.file().c_str(), &before), 0);

    ASSERT_TRUE(reserve.release());
    EXPECT_EQ(heldBytes(reserve.file()), 0);
    EXPECT_EQ(std::filesystem::file_size(reserve.file()), 0u);
    EXPECT_FALSE(reserve.release());

    reserve.keep();
    struct stat after {};
    ASSERT_EQ(::stat(reserve.file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GE(heldBytes(reserve.file()), DiskReserve::bytes);
    EXPECT_EQ(contents(reserve.file()), "");
}

// The loan beside the reserve is what a run's writes get of the disk where it has no room: given to
// it and taken back, the reserve's blocks staying where they are all along.
TEST(DiskReserveTest, OnlyTheLoanIsGivenToTheDiskAndItIsTakenBack) {
    for (const bool copyOnWrite : {true, false}) {
        SCOPED_TRACE(copyOnWrite ? "btrfs" : "ext4");
        test::TempDir dir("loan");
        const auto image = dir / "disk.img";
        const auto data = dir / "data";
        const auto disk =
            copyOnWrite
                ? std::unique_ptr<test::MountedImage>(std::make_unique<test::MountedBtrfs>(image, data))
                : std::make_unique<test::MountedExt4>(image, data);
        KESTROVA_REQUIRE_MOUNT(*disk);
        const DiskReserve reserve(data);
        const auto loan = data / DiskReserve::loanFileName;
        reserve.keep();
        ASSERT_GE(heldBytes(reserve.file()), DiskReserve::bytes);
        ASSERT_GE(heldBytes(loan), DiskReserve::loanBytes);

        EXPECT_TRUE(reserve.lend());
        EXPECT_EQ(heldBytes(loan), 0);
        EXPECT_GE(heldBytes(reserve.file()), DiskReserve::bytes);
        EXPECT_FALSE(reserve.lend());
        reserve.keep();
        EXPECT_GE(heldBytes(loan), DiskReserve::loanBytes);
        EXPECT_GE(heldBytes(reserve.file()), DiskReserve::bytes);
    }
}

} // namespace
