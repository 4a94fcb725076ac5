#include "platform/Trash.h"

#include "Error.h"
#include "files/SafetyRules.h"
#include "platform/Volumes.h"
#include "support/AsNobody.h"
#include "support/FileFacts.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class TrashTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string homeTrash = (dir / "data/Trash").string();
    Trash trash{homeTrash, getuid(), [](const std::string&) { return std::string(); }};
};

TEST_F(TrashTest, WritesTheRecordThenMovesTheItemUnderAUniqueName) {
    auto first = dir.write("docs/My File.txt", "one");
    auto moved = trash.moveToTrash(first.string());
    EXPECT_EQ(moved, homeTrash + "/files/My File.txt");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(test::readText(moved), "one");
    auto info = test::readText(homeTrash + "/info/My File.txt.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + fs::canonical(dir.path()).string() +
                                 "/docs/My%20File.txt\n"))
        << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);

    // Same name again, and a files/ entry left without a record, are never overwritten.
    dir.write("docs/My File.txt", "two");
    dir.write("data/Trash/files/My File.3.txt", "stray");
    EXPECT_EQ(trash.moveToTrash((dir / "docs/My File.txt").string()), homeTrash + "/files/My File.2.txt");
    dir.write("docs/My File.txt", "three");
    EXPECT_EQ(trash.moveToTrash((dir / "docs/My File.txt").string()), homeTrash + "/files/My File.4.txt");
    EXPECT_EQ(test::readText(homeTrash + "/files/My File.3.txt"), "stray");
    EXPECT_FALSE(fs::exists(homeTrash + "/info/My File.3.txt.trashinfo"));

    // Folders and links move whole; a link is moved, not its target.
    dir.write("folder/inner", "x");
    fs::create_symlink(dir / "folder", dir / "link");
    EXPECT_EQ(trash.moveToTrash((dir / "link").string()), homeTrash + "/files/link");
    EXPECT_TRUE(fs::is_symlink(homeTrash + "/files/link"));
    EXPECT_EQ(trash.moveToTrash((dir / "folder").string()), homeTrash + "/files/folder");
    EXPECT_EQ(test::readText(homeTrash + "/files/folder/inner"), "x");
}

TEST_F(TrashTest, FailsWithoutDeletingWhenNoTrashCanTakeTheItem) {
    EXPECT_THROW(
        {
            try {
                trash.moveToTrash((dir / "missing").string());
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), "No such file or directory");
                throw;
            }
        },
        Error);

    dir.write("data/Trash", "a file where the trash folder belongs");
    auto item = dir.write("keep.txt", "k");
    EXPECT_THROW(
        {
            try {
                trash.moveToTrash(item.string());
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), Trash::noTrashText);
                throw;
            }
        },
        Error);
    EXPECT_EQ(test::readText(item), "k");
}

TEST_F(TrashTest, ARefusedMoveLeavesNoRecordBehind) {
    chmod(dir.path().c_str(), 0755);
    auto data = dir.mkdir("data");
    chmod(data.c_str(), 0777);
    auto item = dir.write("rootonly/file", "r");
    chmod((dir / "rootonly").c_str(), 0755);
    auto answer = test::runAsNobody([&] {
        Trash userTrash(homeTrash, getuid(), [](const std::string&) { return std::string(); });
        try {
            userTrash.moveToTrash(item.string());
            return std::string("moved");
        } catch (const Error& error) {
            return std::string(error.what());
        }
    });
    EXPECT_EQ(answer, "Permission denied");
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::is_empty(homeTrash + "/info"));
}

// The record is written before the item is renamed in, so a move cut short between the two never
// leaves an entry nobody can tell the origin of; a move the caller's check refuses goes back and
// takes its record with it.
TEST_F(TrashTest, TheRecordIsWrittenBeforeTheItemArrivesAndGoesWithARefusedMove) {
    auto item = dir.write("docs/report.txt", "r");
    UniqueFd folder(::open((dir / "docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const std::string info = homeTrash + "/info/report.txt.trashinfo";
    bool recordedFirst = false;
    auto moved = trash.moveToTrashAt(folder.get(), "report.txt", item.string(),
                                     [&](int, const char*) { recordedFirst = fs::exists(info); });
    EXPECT_EQ(moved, homeTrash + "/files/report.txt");
    EXPECT_TRUE(recordedFirst);
    EXPECT_TRUE(fs::exists(info));

    item = dir.write("docs/report.txt", "again");
    EXPECT_THROW(trash.moveToTrashAt(folder.get(), "report.txt", item.string(),
                                     [](int, const char*) { throw Error("changed since scan"); }),
                 Error);
    EXPECT_EQ(test::readText(item), "again");
    EXPECT_FALSE(fs::exists(homeTrash + "/info/report.2.txt.trashinfo"));
    EXPECT_FALSE(fs::exists(homeTrash + "/files/report.2.txt"));
}

TEST_F(TrashTest, ItemsOfAnotherFileSystemGoToTheTrashAtTheTopOfTheirMount) {
    struct stat shm {
    }, tmp{};
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    std::string top = "/dev/shm/kestrova-trash-test-" + std::to_string(getpid());
    fs::create_directories(top + "/sub");
    std::ofstream(top + "/sub/item") << "i";
    Trash other(homeTrash, getuid(), [&](const std::string&) { return top; });
    std::string uidTrash = top + "/.Trash-" + std::to_string(getuid());
    auto moved = other.moveToTrash(top + "/sub/item");
    EXPECT_EQ(moved, uidTrash + "/files/item");
    EXPECT_TRUE(
        test::readText(uidTrash + "/info/item.trashinfo").starts_with("[Trash Info]\nPath=sub/item\n"));
    EXPECT_FALSE(fs::exists(homeTrash + "/files/item"));
    fs::remove_all(top);
}

TEST_F(TrashTest, ForgettingAnEntryDeletesOnlyItsOwnRecord) {
    auto item = dir.write("a.log", "a");
    auto moved = trash.moveToTrash(item.string());
    dir.write("elsewhere/info/b.trashinfo", "");
    fs::remove(moved);
    Trash::forgetInfo(moved);
    Trash::forgetInfo((dir / "elsewhere/files/b").string());
    EXPECT_FALSE(fs::exists(homeTrash + "/info/a.log.trashinfo"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere/info/b.trashinfo"));
}

TEST(TrashMounts, TheRootMountHoldsEveryAbsolutePath) {
    EXPECT_FALSE(Trash::mountTop("/").empty());
    auto top = Trash::mountTop("/proc/self/status");
    EXPECT_EQ(top, "/proc");
}

// A Trash reached through a link shows another folder's contents, which must never be listed (and
// then deleted for good) as trashed items: the home Trash and a volume's alike.
TEST_F(TrashTest, ATrashReachedThroughALinkIsNoTrash) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links; // link -> target, below the home
        bool listed;
    };
    const Case cases[] = {
        {"real folders", {}, true},
        {"Trash a link", {{".local/share/Trash", "Documents"}}, false},
        {"files a link", {{".local/share/Trash/files", "Documents"}}, false},
        {"a folder higher up a link", {{".local", "elsewhere"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir home("home");
        home.write("Documents/letter.txt", "mine");
        home.mkdir("elsewhere/share/Trash/files");
        for (auto [link, target] : c.links) {
            fs::create_directories((home / link).parent_path());
            fs::create_directory_symlink(home / target, home / link);
        }
        if (c.links.empty())
            home.mkdir(".local/share/Trash/files");
        const std::string files = home.path().string() + "/.local/share/Trash/files";
        EXPECT_EQ(SafetyRules::JunkRoot(SafetyRules::JunkRoot::trash).path(home.path().string()),
                  c.listed ? files : std::string());

        // The same on a volume: VOLUME/.Trash-UID/files.
        test::TempDir volume("volume");
        volume.mkdir("real/files");
        if (c.listed)
            fs::rename(volume / "real", volume / (".Trash-" + uid));
        else
            fs::create_directory_symlink(volume / "real", volume / (".Trash-" + uid));
        EXPECT_EQ(Volumes::trashFolder(volume.path().string(), ::getuid()),
                  c.listed ? volume.path().string() + "/.Trash-" + uid + "/files" : std::string());
    }
}

// The Trash of a home whose disk fills, as an ordinary user meets it (root may use ext4's reserved
// blocks): with room it can take the items; full to the last block it cannot, on ext4 because the
// disk refuses their records, on btrfs because they would take the last room the disk has, and
// moving there frees none. Asking leaves nothing in the Trash.
TEST(TrashRoom, TheTrashOfAFullDiskHasNoRoomForItsItems) {
    for (const auto kind : {test::Disk::Kind::ext4, test::Disk::Kind::btrfs}) {
        const bool ext4 = kind == test::Disk::Kind::ext4;
        SCOPED_TRACE(ext4 ? "ext4" : "btrfs");
        test::Disk disk("trash-room", ext4 ? 64 : 300, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        const fs::path data = disk.here / "data";
        test::asNobody([&] {
            test::UserFolders folders(data, disk.here / "runtime");
            std::vector<std::string> items;
            for (int i = 0; i < 20; ++i) {
                const fs::path item = data / "Caches" / ("cache" + std::to_string(i));
                fs::create_directories(item.parent_path());
                std::ofstream(item) << std::string(3000, 'c');
                items.push_back(item.string());
            }
            const Trash trash;
            EXPECT_TRUE(trash.hasRoomFor(items));
            EXPECT_TRUE(fs::is_empty(data / "Trash/info"));

            test::fillToTheLastBlock(data / "download");
            EXPECT_FALSE(trash.hasRoomFor(items));
            EXPECT_TRUE(fs::is_empty(data / "Trash/info"));
            // What it says holds: a move there is refused for room.
            if (ext4) {
                EXPECT_THROW(trash.moveToTrash(items.front()), Trash::NoRoom);
            }
            EXPECT_TRUE(fs::exists(items.front()));

            fs::remove(data / "download");
            ::sync();
            EXPECT_TRUE(trash.hasRoomFor(items));
        });
    }
}

} // namespace
} // namespace kestrova
