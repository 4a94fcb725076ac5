#include "cleanup/EmptyTrash.h"

#include "files/DirectoryWalker.h"
#include "support/MountedTmpfs.h"
#include "support/StopAtSecondFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(EmptyTrashTest, DeletesEveryEntryAndRecordWithoutFollowingLinks) {
    test::TempDir dir{"empty-trash"};
    const fs::path trash = dir / "Trash";
    dir.write("Trash/files/notes.txt", "n");
    dir.write("Trash/info/notes.txt.trashinfo", "[Trash Info]\n");
    dir.write("Trash/files/project/src/main.c", "int main;");
    dir.write("Trash/info/project.trashinfo", "[Trash Info]\n");
    // A link in the Trash goes; what it points at stays.
    auto outside = dir.write("Outside/keep.txt", "k");
    fs::create_directory_symlink(dir / "Outside", trash / "files/link");
    dir.write("Trash/info/link.trashinfo", "[Trash Info]\n");
    // A record of nothing goes too; what is not a record is left alone.
    dir.write("Trash/info/gone.trashinfo", "[Trash Info]\n");
    dir.write("Trash/info/directorysizes", "");

    // How far it is: the entries counted first, then each one dealt with.
    std::vector<std::pair<int64_t, int64_t>> progress;
    auto result = EmptyTrash::run(
        trash.string(), {}, [&](int64_t handled, int64_t total) { progress.emplace_back(handled, total); });
    EXPECT_EQ(result, (EmptyTrash::Result{3, 0, {}}));
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_TRUE(fs::is_empty(trash / "files"));
    EXPECT_TRUE(fs::exists(outside));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(trash / "info"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"directorysizes"});
}

// The end of the program while a Trash entry of many files is deleted stops it between two files:
// what is left of the entry stays, with its record, so the Trash still shows it and can put it
// back; it counts neither as removed nor as failed.
TEST(EmptyTrashTest, AStopEndsItBetweenTwoFilesOfAnEntry) {
    test::TempDir dir{"empty-trash"};
    const fs::path trash = dir / "Trash";
    test::StopAtSecondFolder entry(trash / "files/big", 300);
    dir.write("Trash/info/big.trashinfo", "[Trash Info]\n");
    const int64_t before = DirectoryWalker::size(entry.folder().string()).bytes;
    std::stop_source stop;
    entry.arm([&] { stop.request_stop(); });
    if (!entry.holding())
        GTEST_SKIP() << "open permission events are not allowed here: " << entry.refusal();

    auto result = EmptyTrash::run(trash.string(), stop.get_token());

    EXPECT_EQ(result, (EmptyTrash::Result{0, 0, {}}));
    ASSERT_TRUE(fs::exists(entry.folder()));
    const int64_t left = DirectoryWalker::size(entry.folder().string()).bytes;
    EXPECT_GE(left, 300 * 4096) << "the second folder stays whole";
    EXPECT_LE(left, before - 300 * 4096) << "the first folder went whole";
    EXPECT_TRUE(fs::exists(trash / "info/big.trashinfo"));
}

// A Trash reached through a link (its files/ folder, the Trash itself, or a folder above it such
// as the data folder) belongs somewhere else: nothing is deleted, and the run says why.
TEST(EmptyTrashTest, ATrashReachedThroughALinkIsRefused) {
    struct Case {
        const char* name;
        const char* link;   // made to point at Elsewhere
        const char* target; // what the Trash folder's target is, below Elsewhere
        const char* trash;  // the Trash as the caller names it
    };
    const Case cases[] = {
        {"files is a link", "Trash/files", "", "Trash"},
        {"Trash is a link", "Trash", "", "Trash"},
        {"a folder above is a link", "data", "", "data/Trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir{"empty-trash-link"};
        auto kept = dir.write("Elsewhere/files/precious.txt", "p");
        dir.write("Elsewhere/info/precious.txt.trashinfo", "[Trash Info]\n");
        dir.write("Elsewhere/Trash/files/precious.txt", "p");
        dir.write("Elsewhere/Trash/info/gone.trashinfo", "[Trash Info]\n");
        dir.write("Elsewhere/precious.txt", "p");
        const fs::path link = dir / c.link;
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(
            std::string(c.link) == "Trash/files" ? dir / "Elsewhere/files" : dir / "Elsewhere", link);
        auto result = EmptyTrash::run((dir / c.trash).string());
        EXPECT_EQ(result, (EmptyTrash::Result{0, 1, EmptyTrash::linkedTrashText}));
        for (const auto& entry : fs::recursive_directory_iterator(dir / "Elsewhere"))
            EXPECT_TRUE(entry.exists());
        EXPECT_TRUE(fs::exists(kept));
        EXPECT_TRUE(fs::exists(dir / "Elsewhere/Trash/files/precious.txt"));
        EXPECT_TRUE(fs::exists(dir / "Elsewhere/Trash/info/gone.trashinfo"));
        EXPECT_TRUE(fs::exists(dir / "Elsewhere/info/precious.txt.trashinfo"));
    }
    // No Trash at all is an empty one.
    test::TempDir dir{"empty-trash-none"};
    EXPECT_EQ(EmptyTrash::run((dir / "none").string()), (EmptyTrash::Result{0, 0, {}}));
}

// Emptying never reaches into a file system mounted inside a Trash entry: the rest of the entry
// goes, the mount and its record stay, and the failure says so.
TEST(EmptyTrashTest, AFileSystemMountedInAnEntryIsLeftWithItsRecord) {
    test::TempDir dir{"empty-trash-mount"};
    const fs::path trash = dir / "Trash";
    dir.write("Trash/files/project/build/out.o", std::string(4096, 'o'));
    dir.write("Trash/info/project.trashinfo", "[Trash Info]\n");
    dir.write("Trash/files/notes.txt", "n");
    dir.write("Trash/info/notes.txt.trashinfo", "[Trash Info]\n");
    test::MountedTmpfs tmpfs(trash / "files/project/mnt");
    KESTROVA_REQUIRE_MOUNT(tmpfs);
    auto precious = dir.write("Trash/files/project/mnt/precious.txt", "p");

    auto result = EmptyTrash::run(trash.string());
    EXPECT_EQ(result, (EmptyTrash::Result{1, 1, "Partly removed; entries left: 1 (another file system)"}));
    EXPECT_TRUE(fs::exists(precious));
    EXPECT_FALSE(fs::exists(trash / "files/project/build"));
    EXPECT_FALSE(fs::exists(trash / "files/notes.txt"));
    EXPECT_TRUE(fs::exists(trash / "info/project.trashinfo"));
    EXPECT_FALSE(fs::exists(trash / "info/notes.txt.trashinfo"));
}

} // namespace
} // namespace kestrova
