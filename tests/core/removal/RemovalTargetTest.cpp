#include "removal/RemovalTarget.h"

#include "Error.h"
#include "UniqueFd.h"
#include "platform/Trash.h"
#include "removal/MustStay.h"
#include "support/AsNobody.h"
#include "support/FileFacts.h"
#include "support/MountedTmpfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using State = RemovalTarget::State;

// A root-owned tree readable by all, with a home of nobody's inside, reached through a link that
// only root could have placed (as /home pointing to /var/home), and a link inside that home.
struct LinkedHome {
    test::TempDir root{"linked-home"};
    fs::path file;
    fs::path throughRootLink;
    fs::path throughUserLink;

    LinkedHome() {
        EXPECT_EQ(::chmod(root.path().c_str(), 0755), 0);
        auto home = root.mkdir("var/home/someone");
        EXPECT_EQ(::chmod((root / "var").c_str(), 0755), 0);
        EXPECT_EQ(::chmod((root / "var/home").c_str(), 0755), 0);
        file = root.write("var/home/someone/Logs/a.log", "a");
        for (const auto& owned : {home, home / "Logs", file})
            EXPECT_EQ(::chown(owned.c_str(), test::nobody, test::nobody), 0);
        fs::create_directory_symlink("var/home", root / "home");
        fs::create_directory_symlink("Logs", home / "Swapped");
        EXPECT_EQ(::lchown((home / "Swapped").c_str(), test::nobody, test::nobody), 0);
        throughRootLink = root / "home/someone/Logs/a.log";
        throughUserLink = root / "home/someone/Swapped/a.log";
    }
};

const char* text(State state) {
    return state == State::present ? "present" : state == State::missing ? "missing" : "changed";
}

} // namespace

// A user's process passes a link only root can have placed, never one in a folder the user (or
// anything running as the user) can change; a process running as root passes none.
TEST(RemovalTargetTest, OnlyLinksRootPlacedArePassedAndOnlyByOthers) {
    LinkedHome tree;
    auto seen = test::runAsNobody([&] {
        return std::string(text(RemovalTarget(tree.throughRootLink.string()).check({}))) + " " +
               text(RemovalTarget(tree.throughUserLink.string()).check({}));
    });
    EXPECT_EQ(seen, "present changed");
    EXPECT_EQ(RemovalTarget(tree.throughRootLink.string()).check({}), State::changed);
    EXPECT_EQ(RemovalTarget(tree.file.string()).check({}), State::present);
}

// Deleting goes through descriptors: a folder's contents go with it, a link inside is removed
// itself, and what it points to stays.
TEST(RemovalTargetTest, DeletingATreeNeverFollowsALinkInside) {
    test::TempDir dir("delete-tree");
    auto outside = dir.write("outside/keep.txt", "keep");
    dir.write("tree/a/b/c.txt", "c");
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link");
    RemovalTarget((dir / "tree").string()).deleteForGood();
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(test::readText(outside), "keep");

    RemovalTarget gone((dir / "tree").string());
    EXPECT_EQ(gone.check({}), State::missing);
    EXPECT_THROW(gone.deleteForGood(), Error);
}

// The next item of a folder already opened is reached through that folder: a link put in place of
// the folder's path since leads nowhere, the item deleted is the one beside the first, and a path
// not directly in that folder is refused.
TEST(RemovalTargetTest, TheNextItemOfAnOpenedFolderIsReachedThroughIt) {
    test::TempDir dir("held-folder");
    dir.write("Trash/files/one.txt", "1");
    auto two = dir.write("Trash/files/two.txt", "2");
    auto elsewhere = dir.write("elsewhere/two.txt", "keep");
    const auto folder = (dir / "Trash/files").string();
    RemovalTarget first((dir / "Trash/files/one.txt").string());
    first.deleteForGood();
    fs::rename(dir / "Trash/files", dir / "Trash/moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "Trash/files");

    EXPECT_EQ(RemovalTarget(two.string()).check({}), State::changed);
    const UniqueFd held = first.parentCopy();
    RemovalTarget::Folder opened = first.folder();
    opened.fd = held.get();
    RemovalTarget next(two.string(), folder, opened);
    ASSERT_EQ(next.check({}), State::present);
    next.deleteForGood();
    EXPECT_FALSE(fs::exists(dir / "Trash/moved/two.txt"));
    EXPECT_EQ(test::readText(elsewhere), "keep");

    RemovalTarget deeper((dir / "Trash/files/sub/three.txt").string(), folder, opened);
    EXPECT_EQ(deeper.error(), EINVAL);
    EXPECT_NE(deeper.check({}), State::present);
}

// The private folder a run keeps for the items of one folder: one for all of them, empty between
// them, made again where it was taken away meanwhile, left holding only what could not go back
// under its name, and gone once the run is.
TEST(RemovalTargetTest, ItemsOfOneFolderGoThroughOnePrivateFolderThatTheRunRemoves) {
    test::TempDir dir("staging");
    const fs::path folder = dir / "Trash/files";
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        dir.write(std::string("Trash/files/") + name, name);
    auto privateFolders = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(RemovalTarget::stagingPrefix))
                found.push_back(entry.path());
        return found;
    };
    {
        RemovalTarget::Staging staging;
        RemovalTarget((folder / "a.txt").string()).deleteForGood({}, &staging);
        const auto first = privateFolders();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(fs::is_empty(first[0]));

        RemovalTarget((folder / "b.txt").string()).deleteForGood({}, &staging);
        EXPECT_EQ(privateFolders(), first);

        // Taken away between two items: the next item is still deleted, through a new one.
        fs::remove(first[0]);
        RemovalTarget((folder / "c.txt").string()).deleteForGood({}, &staging);
        EXPECT_EQ(privateFolders().size(), 1u);

        // Another file under the name is not deleted, and goes back.
        RemovalTarget swapped((folder / "d.txt").string());
        fs::remove(folder / "d.txt");
        dir.write("Trash/files/d.txt", "saved since");
        EXPECT_THROW(swapped.deleteForGood({}, &staging), RemovalTarget::Changed);
        EXPECT_EQ(test::readText(folder / "d.txt"), "saved since");

        RemovalTarget((folder / "e.txt").string()).deleteForGood({}, &staging);
        EXPECT_EQ(privateFolders().size(), 1u);
    }
    EXPECT_TRUE(privateFolders().empty());
    for (const char* gone : {"a.txt", "b.txt", "c.txt", "e.txt"})
        EXPECT_FALSE(fs::exists(folder / gone)) << gone;
}

// The entry is read once; a file put under its name before the move or delete is never taken in
// its place (sizing or a quit wait may lie in between).
TEST(RemovalTargetTest, ActsOnlyOnTheEntryItRead) {
    test::TempDir dir("swap");
    auto path = dir.write("Logs/a.log", "read");
    RemovalTarget target(path.string());
    fs::rename(dir.write("Logs/b.log", "swapped"), path);
    Trash trash((dir / "Trash").string(), ::getuid(), [](const std::string&) { return std::string(); });
    EXPECT_THROW(
        {
            try {
                target.moveToTrash(trash);
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), "changed since scan");
                throw;
            }
        },
        Error);
    EXPECT_THROW(target.deleteForGood(), Error);
    EXPECT_FALSE(target.openFolder());
    EXPECT_EQ(test::readText(path), "swapped");
}

// On a full file system the private folder a deletion renames into cannot be made: the entry is
// deleted where it is, a file or a whole folder, and still only the entry that was read.
TEST(RemovalTargetTest, DeletesInPlaceWhenTheDiskIsFull) {
    test::TempDir dir{"full-disk"};
    test::MountedTmpfs tmpfs(dir / "disk", "size=1m,nr_inodes=12");
    KESTROVA_REQUIRE_MOUNT(tmpfs);
    auto download = dir.write("disk/Downloads/setup.bin", std::string(4096, 's'));
    auto cache = dir.write("disk/cache/App/blob", "b");
    auto swapped = dir.write("disk/Downloads/kept.txt", "old");
    auto replacement = dir.write("disk/Downloads/new.txt", "new");
    // Fill the rest: no inode is left for a folder.
    for (int i = 0;; ++i) {
        UniqueFd file(
            ::open((dir / "disk" / ("fill" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0600));
        if (!file) {
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
    }
    ASSERT_NE(::mkdir((dir / "disk/probe").c_str(), 0700), 0);

    for (const auto& item : {download, dir / "disk/cache/App"}) {
        RemovalTarget target(item.string());
        ASSERT_EQ(target.check({}), State::present);
        EXPECT_NO_THROW(target.deleteForGood()) << item;
        EXPECT_FALSE(fs::exists(item));
    }
    EXPECT_FALSE(fs::exists(cache));
    // A file saved over the name after it was read is not the one deleted.
    RemovalTarget target(swapped.string());
    ASSERT_EQ(target.check({}), State::present);
    fs::rename(replacement, swapped);
    try {
        target.deleteForGood();
        ADD_FAILURE() << "deleted a file saved over the one read";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "changed since scan");
    }
    EXPECT_EQ(test::readText(swapped), "new");
}

} // namespace kestrova
