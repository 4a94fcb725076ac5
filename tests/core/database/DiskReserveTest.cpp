#include "database/DiskReserve.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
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

// Where root filled the disk, the reserve's blocks are all the room a run has to record itself in:
// a journal that was the reserve becomes the reserve again with every block it held, and the next
// journal handed it reads nothing of the run before.
TEST(DiskReserveTest, AReserveTakenBackKeepsItsBlocksAndIsHandedOverReadingAsNothing) {
    test::TempDir dir("reserve");
    const DiskReserve reserve(dir.path());
    reserve.keep();
    ASSERT_GE(heldBytes(reserve.file()), DiskReserve::bytes);
    const auto first = dir / "first.journal";
    ASSERT_TRUE(reserve.handTo(first));
    EXPECT_FALSE(std::filesystem::exists(reserve.file()));
    {
        std::ofstream journal(first, std::ios::binary);
        for (int i = 0; i < 2000; ++i)
            journal << "T\tfinding-" << i << "\n";
    }
    const auto held = heldBytes(first);

    ASSERT_TRUE(reserve.takeBack(first));
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(heldBytes(reserve.file()), held);

    const auto second = dir / "second.journal";
    ASSERT_TRUE(reserve.handTo(second));
    EXPECT_EQ(heldBytes(second), held);
    EXPECT_EQ(contents(second).find_first_not_of('\0'), std::string::npos) << "the run before shows through";
}

// A reserve made meanwhile stays as it is: the journal is not put in its place.
TEST(DiskReserveTest, AJournalIsNotTakenBackOverAReserveMadeMeanwhile) {
    test::TempDir dir("reserve");
    const DiskReserve reserve(dir.path());
    reserve.keep();
    const auto journal = dir / "run.journal";
    ASSERT_TRUE(reserve.handTo(journal));
    std::ofstream(journal, std::ios::binary) << "R\trun\t-\n";
    reserve.keep();

    EXPECT_FALSE(reserve.takeBack(journal));
    EXPECT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(contents(reserve.file()).find_first_not_of('\0'), std::string::npos);
}

} // namespace
