#include "platform/FileIdentity.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace kestrova {
namespace {

using namespace std::chrono;

constexpr int64_t second = 1'700'000'000'000'000'000; // a whole second, in nanoseconds

Date at(int64_t ns) {
    return Date(duration_cast<system_clock::duration>(nanoseconds(ns)));
}

// A file recreated under the freed inode number within the same second differs from the scanned
// one only below the second, or in what the file system keeps beside the birth time.
TEST(FileIdentity, TellsAFileFromOneRecreatedUnderItsInode) {
    struct Case {
        const char* what;
        FileIdentity recorded;
        std::optional<Date> recordedBorn; // the whole-second text of the row
        FileIdentity now;
        std::optional<Date> nowBorn;
        bool same;
    };
    const Case cases[] = {
        {"the same birth time", {second + 5, {}, {}}, at(second), {second + 5, {}, {}}, at(second + 5), true},
        {"born 1 ns later in the same second",
         {second + 5, {}, {}},
         at(second),
         {second + 6, {}, {}},
         at(second + 6),
         false},
        {"an older row: whole seconds equal",
         {},
         at(second),
         {second + 900'000'000, {}, {}},
         at(second + 900'000'000),
         true},
        {"an older row: another second",
         {},
         at(second),
         {second + 1'000'000'000, {}, {}},
         at(second + 1'000'000'000),
         false},
        {"no birth time, another status change", {{}, second + 1, {}}, {}, {{}, second + 2, {}}, {}, false},
        {"no birth time, the same status change", {{}, second + 1, {}}, {}, {{}, second + 1, {}}, {}, true},
        {"another generation", {second, {}, 7}, at(second), {second, {}, 8}, at(second), false},
        {"a generation on one side only", {second, {}, 7}, at(second), {second, {}, {}}, at(second), true},
        {"nothing recorded", {}, {}, {second, {}, 3}, at(second), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileIdentity::sameFile(c.recorded, c.recordedBorn, c.now, c.nowBorn), c.same) << c.what;
}

TEST(FileIdentity, ReadsTheBirthTimeInNanosecondsOrElseTheStatusChange) {
    test::TempDir dir;
    dir.write("f", "x");
    auto info = FileInfo::read((dir / "f").string());
    ASSERT_TRUE(info);
    auto identity = FileIdentity::readAt(AT_FDCWD, (dir / "f").c_str());
    if (info->born) {
        EXPECT_EQ(identity.bornNs, FileIdentity::nanoseconds(*info->born));
        EXPECT_FALSE(identity.changedNs);
    } else {
        EXPECT_EQ(identity.changedNs, FileIdentity::nanoseconds(*info->statusChanged));
    }
    // A FIFO is never opened for its generation: that could block.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(FileIdentity::readAt(AT_FDCWD, (dir / "fifo").c_str()).generation);
}

} // namespace
} // namespace kestrova
