// Empty Trash: every entry of the Trash goes with its record, a link in the Trash goes itself and
// what it points to stays, and nothing outside the Trash is touched.
#include "platform/TrashEmptier.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

TEST(TrashEmptierTest, EveryEntryGoesWithItsRecordAndLinksAreNeverFollowed) {
    test::TempDir dir("trash-emptier");
    const auto outside = dir.write("keep/precious.txt", "keep me");
    dir.write("Trash/files/notes.txt", "old");
    dir.write("Trash/files/folder/deep/file", "x");
    fs::create_symlink(outside.parent_path(), dir / "Trash/files/link-to-keep");
    for (const char* name : {"notes.txt", "folder", "link-to-keep"})
        dir.write(std::string("Trash/info/") + name + ".trashinfo", "[Trash Info]\n");
    dir.write("Trash/info/orphan.trashinfo", "[Trash Info]\n");

    auto result = TrashEmptier::empty((dir / "Trash").string());
    EXPECT_EQ(result.removed, 3);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(fs::is_empty(dir / "Trash/files"));
    EXPECT_TRUE(fs::exists(outside));
    // A record whose entry is gone describes nothing and goes too.
    EXPECT_TRUE(fs::is_empty(dir / "Trash/info"));

    // A missing Trash is an empty one; a stop before the first entry removes nothing.
    EXPECT_EQ(TrashEmptier::empty((dir / "nowhere").string()).removed, 0);
    dir.write("Trash/files/again", "x");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(TrashEmptier::empty((dir / "Trash").string(), stop.get_token()).removed, 0);
    EXPECT_TRUE(fs::exists(dir / "Trash/files/again"));
}

TEST(TrashEmptierTest, AFilesFolderThatIsALinkIsLeftAlone) {
    test::TempDir dir("trash-emptier");
    const auto outside = dir.write("elsewhere/precious.txt", "mine");
    fs::create_directories(dir / "Trash");
    fs::create_directory_symlink(dir / "elsewhere", dir / "Trash/files");
    EXPECT_EQ(TrashEmptier::empty((dir / "Trash").string()).removed, 0);
    EXPECT_TRUE(fs::exists(outside));
}

} // namespace
} // namespace kestrova::app
