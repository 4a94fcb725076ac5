#include "diskmap/OrbiscopeRemoval.h"

#include "screens/orbiscope/OrbiscopeController.h"

#include "app/StoreFixture.h"
#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "models/IgnoreRule.h"
#include "platform/FileInfo.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "state/ModuleRun.h"
#include "support/FileFacts.h"
#include "support/MountedTmpfs.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <filesystem>
#include <fstream>
#include <map>

namespace kestrova::app::test {
namespace {

namespace fs = std::filesystem;
using Removal = OrbiscopeRemoval;

// The real Trash of the test's own home; what went in can be found by its original path.
// The user's Trash as the test's home has it now.
const Trash* userTrash() {
    static std::optional<Trash> trash;
    trash.emplace();
    return &*trash;
}

bool inTrash(const fs::path& original) {
    const fs::path info = fs::path(Trash::homeTrashLocation()) / "info";
    if (!fs::exists(info))
        return false;
    for (const auto& entry : fs::directory_iterator(info)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
            if (line == "Path=" + original.string())
                return true;
    }
    return false;
}

void replaceWithNewFile(const fs::path& path) {
    fs::remove_all(path);
    std::ofstream(path) << "new";
}

// Each item is checked again right before it moves; what does not move is counted with its reason,
// and one failure does not stop the items after it. What the ignore list keeps stays: an item on it
// whole, and inside a folder that moves, the kept file with the folders leading to it, also when the
// rule names it by a linked folder; a rule naming a link keeps what the link leads to.
TEST(OrbiscopeRemovalTest, ChecksEveryItemAgainAndReportsWhatStayed) {
    TempDir dir("removal");
    const fs::path mapped = dir.mkdir("mapped");
    const fs::path plain = dir.write("mapped/plain.txt", "plain");
    const fs::path folder = dir.write("mapped/folder/inside.txt", "inside").parent_path();
    const fs::path loose = dir.write("mapped/loose.bin", "loose");
    const fs::path item07 = dir.write("mapped/item07/data.bin", "data").parent_path();
    const fs::path holder = dir.write("mapped/holder/sub/keep.txt", "keep").parent_path().parent_path();
    dir.write("mapped/holder/sub/other.txt", "other");
    dir.write("mapped/holder/drop.txt", "drop");
    const fs::path onlyKept = dir.write("mapped/onlykept/keep.cfg", "keep").parent_path();
    // Put on the list by another way to it: a link to the mapped folder.
    const fs::path item11 = dir.write("mapped/item11/data.bin", "data").parent_path();
    dir.write("mapped/item11/other.bin", "other");
    fs::create_directory_symlink("mapped", dir.path() / "DataLink");
    const fs::path data = dir.write("mapped/Data/photo.jpg", "photo").parent_path();
    fs::create_directory_symlink(data, dir.path() / "DataFolderLink");
    const auto db = AppDatabase::inMemory();
    db->write({}, [&](Connection& c) {
        for (const auto& path : {loose, item07, holder / "sub/keep.txt", onlyKept / "keep.cfg",
                                 dir.path() / "DataLink/item11/data.bin", dir.path() / "DataFolderLink"})
            c.insert(IgnoreRule("system_junk", "path", path.string(), "settings"));
    });
    const MustStay stay = Removal::mustStay(db.get());
    const fs::path guarded = dir.write("mapped/guarded.txt", "guarded");
    const fs::path replaced = dir.write("mapped/replaced.txt", "old");
    const fs::path gone = dir.write("mapped/gone.txt", "gone");
    const fs::path throughLink = dir.write("mapped/sub/linked.txt", "linked");
    const fs::path denied = fs::path(SafetyRules::home()) / "Library/Mail/message.emlx";
    fs::create_directories(denied.parent_path());
    std::ofstream(denied) << "mail";
    const fs::path database =
        SystemFolders::applicationSupport() / AppDatabase::folderName / "kestrova.sqlite";
    fs::create_directories(database.parent_path());
    std::ofstream(database) << "db";

    struct Case {
        int64_t id;
        fs::path path;
        bool isProtected;
        std::string outcome; // "moved", "skipped: reason", "kept: reason", "emptied: reason" or "failed"
    };
    const std::vector<Case> cases = {
        {1, gone, false, "failed"}, // first, so the others show it stopped nothing
        {2, plain, false, "moved"},
        {3, folder, false, "moved"},
        {4, guarded, true, "skipped: protected path"},
        {5, denied, false, "skipped: protected path"},
        {6, database, false, "skipped: protected path"},
        {7, replaced, false, "skipped: changed since scan"},
        {8, throughLink, false, "skipped: changed since scan"},
        {9, loose, false, "kept: Kept on the ignore list: " + loose.string()},
        {10, item07, false, "kept: Kept on the ignore list: " + item07.string()},
        {11, holder, false, "emptied: Kept on the ignore list: " + (holder / "sub/keep.txt").string()},
        {12, onlyKept, false, "kept: Kept on the ignore list: " + (onlyKept / "keep.cfg").string()},
        {13, item11, false, "emptied: Kept on the ignore list: " + (item11 / "data.bin").string()},
        {14, data, false, "kept: Kept on the ignore list: " + data.string()},
    };
    std::vector<Removal::Item> items;
    for (const auto& c : cases)
        items.push_back({c.id, c.path.string(), c.path.filename().string(), 100, c.isProtected});
    const Removal::Identities shown = Removal::identify(items, {});

    // What happens between the map on screen and the confirmation.
    fs::remove(gone);
    replaceWithNewFile(replaced);
    fs::rename(mapped / "sub", mapped / "sub.real");
    fs::create_directory_symlink("sub.real", mapped / "sub");

    const Removal::Outcome outcome = Removal::run(items, shown, std::nullopt, userTrash(), stay);
    std::map<std::string, std::string> seen;
    for (const auto& problem : outcome.skipped)
        seen[problem.path] = "skipped: " + problem.reason;
    for (const auto& problem : outcome.kept)
        seen[problem.path] = "kept: " + problem.reason;
    for (const auto& problem : outcome.keptInside)
        seen[problem.path] = "emptied: " + problem.reason;
    for (const auto& problem : outcome.failed)
        seen[problem.path] = "failed";
    for (const auto& c : cases) {
        const std::string& expected = c.outcome;
        if (expected.starts_with("emptied")) {
            EXPECT_EQ(seen[c.path.string()], expected) << c.path;
        } else if (expected == "moved") {
            EXPECT_FALSE(seen.contains(c.path.string())) << c.path;
            EXPECT_FALSE(fs::exists(c.path)) << c.path;
            EXPECT_TRUE(inTrash(c.path)) << c.path;
        } else {
            EXPECT_EQ(seen[c.path.string()], expected) << c.path;
            EXPECT_FALSE(inTrash(c.path)) << c.path;
        }
    }
    // The kept items and the kept files are where they were; around them, everything else went.
    EXPECT_EQ(kestrova::test::readText(loose), "loose");
    EXPECT_EQ(kestrova::test::readText(item07 / "data.bin"), "data");
    EXPECT_EQ(kestrova::test::readText(holder / "sub/keep.txt"), "keep");
    EXPECT_EQ(kestrova::test::readText(onlyKept / "keep.cfg"), "keep");
    EXPECT_FALSE(fs::exists(holder / "sub/other.txt"));
    EXPECT_FALSE(fs::exists(holder / "drop.txt"));
    EXPECT_TRUE(inTrash(holder / "drop.txt"));
    EXPECT_TRUE(inTrash(holder / "sub/other.txt"));
    EXPECT_EQ(kestrova::test::readText(item11 / "data.bin"), "data");
    EXPECT_TRUE(inTrash(item11 / "other.bin"));
    EXPECT_EQ(outcome.moved, 4);
    EXPECT_GT(outcome.bytesMoved, 200); // what went of the holder, as measured, beside the two whole items
    EXPECT_EQ(kestrova::test::readText(data / "photo.jpg"), "photo");
    EXPECT_EQ(outcome.kept.size(), 4u);
    EXPECT_EQ(outcome.skipped.size(), 5u);
    ASSERT_EQ(outcome.failed.size(), 1u);
    EXPECT_EQ(outcome.failed[0].reason, "No such file or directory");
    EXPECT_EQ(kestrova::test::readText(replaced), "new");
    EXPECT_EQ(kestrova::test::readText(mapped / "sub.real/linked.txt"), "linked");
    EXPECT_TRUE(fs::exists(denied));
    EXPECT_TRUE(fs::exists(database));
}

// A second disk mounted as the item (a folder of the map such as ~/data) is not the map's to empty:
// nothing on it moves, and the report says it was left whole and names what the ignore list keeps on
// it, not "Partly removed" as if some of it had gone.
TEST(OrbiscopeRemovalTest, ADiskMountedAsTheItemIsLeftWholeAndNamesWhatTheListKeepsOnIt) {
    const std::string leftWhole = "Left whole: another file system is mounted here";
    struct Case {
        const char* what;
        std::vector<std::string> rules; // below the disk
        std::string reason;             // after the disk's own path is put in
    };
    const std::vector<Case> cases{
        {"nothing kept on it", {}, leftWhole},
        {"a folder kept on it", {"Music"}, leftWhole + ". Kept on the ignore list: DISK/Music"},
        {"two kept on it",
         {"Music", "notes.txt"},
         leftWhole + ". Kept on the ignore list: DISK/Music, and 1 more"},
        {"a rule for a path not there", {"Gone"}, leftWhole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("mounted");
        const fs::path disk = dir.path() / "mapped/data";
        kestrova::test::MountedTmpfs mounted(disk);
        KESTROVA_REQUIRE_MOUNT(mounted);
        dir.write("mapped/data/Music/song.ogg", "song");
        dir.write("mapped/data/notes.txt", "notes");
        const auto db = AppDatabase::inMemory();
        db->write({}, [&](Connection& connection) {
            for (const auto& rule : c.rules)
                connection.insert(IgnoreRule("system_junk", "path", (disk / rule).string(), "settings"));
        });
        const std::vector<Removal::Item> items{{1, disk.string(), "data", 9000, false}};
        const auto outcome = Removal::run(items, Removal::identify(items, {}), std::nullopt, userTrash(),
                                          Removal::mustStay(db.get()));
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_TRUE(outcome.failed.empty());
        ASSERT_EQ(outcome.skipped.size(), 1u);
        std::string reason = c.reason;
        if (auto at = reason.find("DISK"); at != std::string::npos)
            reason.replace(at, 4, disk.string());
        EXPECT_EQ(outcome.skipped[0].reason, reason);
        EXPECT_EQ(kestrova::test::readText(disk / "Music/song.ogg"), "song");
        EXPECT_EQ(kestrova::test::readText(disk / "notes.txt"), "notes");
        EXPECT_FALSE(inTrash(disk));
    }
}

// The user's keys, passwords, mail and browser profiles, and any folder holding them, stay where
// they are; a browser's cache inside a profile may go.
TEST(OrbiscopeRemovalTest, RefusesTheUsersPrivateFoldersAndWhatHoldsThem) {
    const fs::path home(SafetyRules::home());
    const fs::path key = home / ".ssh/id_ed25519";
    const fs::path profile = home / ".mozilla/firefox/abcd.default-release";
    const fs::path cache = profile / "startupCache";
    for (const auto& file :
         {key, profile / "logins.json", cache / "startupCache.8.little",
          home / ".local/share/keyrings/login.keyring", home / ".thunderbird/x/Mail/Inbox"}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "private";
    }
    struct Case {
        int64_t id;
        fs::path path;
        bool moved;
    };
    const std::vector<Case> cases = {
        {1, key, false},
        {2, home / ".ssh", false},
        {3, profile, false},
        {4, home / ".thunderbird", false},
        {5, home / ".local/share/keyrings", false},
        {6, home / ".mozilla", false}, // holds the profiles
        {7, home / ".local/share", false},
        {8, cache, true},
    };
    std::vector<Removal::Item> items;
    for (const auto& c : cases)
        items.push_back({c.id, c.path.string(), c.path.filename().string(), 100, false});
    const auto outcome = Removal::run(items, Removal::identify(items, {}), std::nullopt, userTrash());
    std::map<std::string, std::string> skipped;
    for (const auto& problem : outcome.skipped)
        skipped[problem.path] = problem.reason;
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(c.path), !c.moved) << c.path;
        if (!c.moved) {
            EXPECT_EQ(skipped[c.path.string()], "protected path") << c.path;
        }
    }
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(outcome.moved, 1);
}

// Nothing stood at the path when the level was shown: whatever stands there now is another item.
TEST(OrbiscopeRemovalTest, AnItemThatAppearedSinceTheLevelWasShownStays) {
    TempDir dir("appeared");
    const fs::path later = dir.path() / "later.txt";
    const std::vector<Removal::Item> items{{1, later.string(), "later.txt", 10, false}};
    const Removal::Identities shown = Removal::identify(items, {});
    ASSERT_FALSE(shown.at(1).has_value());
    std::ofstream(later) << "later";
    const auto outcome = Removal::run(items, shown, std::nullopt, userTrash());
    ASSERT_EQ(outcome.skipped.size(), 1u);
    EXPECT_EQ(outcome.skipped[0].reason, "changed since scan");
    EXPECT_TRUE(fs::exists(later));
}

// Where the file system records birth times, an item born after the scan ended was put there
// since, even when the level was shown after that.
TEST(OrbiscopeRemovalTest, AnItemBornAfterTheScanStays) {
    TempDir dir("born");
    const fs::path path = dir.write("born.txt", "new");
    const auto info = FileInfo::read(path.string());
    ASSERT_TRUE(info);
    if (!info->born)
        GTEST_SKIP() << "this file system records no birth times";
    const std::vector<Removal::Item> items{{1, path.string(), "born.txt", 10, false}};
    const Date before = std::chrono::floor<std::chrono::seconds>(*info->born) - std::chrono::seconds(5);
    auto outcome = Removal::run(items, {}, before, userTrash());
    EXPECT_EQ(outcome.skipped.size(), 1u);
    EXPECT_TRUE(fs::exists(path));
    outcome = Removal::run(items, {}, *info->born + std::chrono::seconds(5), userTrash());
    EXPECT_EQ(outcome.moved, 1);
}

class OrbiscopeRemovalFlowTest : public StoreFixture {};

// From a real scan to the Trash: the ticked items of the level on screen move, the one replaced
// since the map was shown stays and is reported, what the user put on the ignore list in the
// settings stays and the report says so, the selection empties and the run starts over.
TEST_F(OrbiscopeRemovalFlowTest, MovesTheTickedItemsOfTheLevelAndReportsTheRest) {
    const fs::path root = dir.mkdir("map");
    dir.write("map/big.bin", std::string(20000, 'b'));
    dir.write("map/replaced.bin", std::string(12000, 'r'));
    dir.write("map/kept.bin", std::string(8000, 'k'));
    dir.write("map/folder/inner.bin", std::string(4000, 'i'));
    dir.write("map/loose.bin", std::string(6000, 'l'));
    dir.write("map/holder/keep.kra", std::string(5000, 'k'));
    dir.write("map/holder/drop.bin", std::string(5000, 'd'));
    boot();
    store->db()->write({}, [&](Connection& c) {
        for (const auto& path : {root / "loose.bin", root / "holder/keep.kra"})
            c.insert(IgnoreRule("system_junk", "path", path.string(), "settings"));
    });
    store->setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(root.string())));
    OrbiscopeController controller;
    controller.setStore(store.get());
    scanAndWait(Module::orbiscope);
    ASSERT_TRUE(waitFor([&] { return store->spaceChildren().size() == 6; }));
    EXPECT_EQ(controller.face(), "map");
    settle(); // the level's entries have been read

    std::map<std::string, int64_t> ids;
    for (const auto& node : store->spaceChildren())
        ids[node.name] = *node.id;
    controller.toggle(ids["big.bin"]);
    controller.toggle(ids["replaced.bin"]);
    controller.toggle(ids["folder"]);
    controller.toggle(ids["loose.bin"]);
    controller.toggle(ids["holder"]);
    EXPECT_EQ(controller.selectedCount(), 5);
    replaceWithNewFile(root / "replaced.bin");

    QSignalSpy finished(&controller, &OrbiscopeController::removalFinished);
    controller.removeSelected();
    EXPECT_TRUE(controller.removing());
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(controller.removing());
    EXPECT_TRUE(controller.selectedIds().empty());
    EXPECT_EQ(phase(Module::orbiscope), ModuleRun::Phase::idle);
    EXPECT_EQ(controller.face(), "start");

    EXPECT_TRUE(inTrash(root / "big.bin"));
    EXPECT_TRUE(inTrash(root / "folder"));
    EXPECT_FALSE(fs::exists(root / "folder"));
    EXPECT_TRUE(fs::exists(root / "replaced.bin"));
    EXPECT_TRUE(fs::exists(root / "kept.bin"));
    EXPECT_TRUE(fs::exists(root / "loose.bin"));
    EXPECT_FALSE(inTrash(root / "loose.bin"));
    EXPECT_TRUE(fs::exists(root / "holder/keep.kra"));
    EXPECT_FALSE(fs::exists(root / "holder/drop.bin"));
    EXPECT_TRUE(inTrash(root / "holder/drop.bin"));
    EXPECT_EQ(controller.removalTone(), "warning");
    EXPECT_EQ(controller.removalLead(), "Moved 3 of 5 items to the Trash");
    EXPECT_EQ(controller.removalBody(), "Not moved: 1 kept on the ignore list, 1 skipped.");
    // The item the list keeps, the one that changed, then what the list kept inside a moved one.
    const QString map = OrbiscopeController::homeRelative(QString::fromStdString(root.string()));
    std::vector<std::pair<QString, QString>> problems;
    for (const auto& problem : controller.removalProblems())
        problems.emplace_back(problem.toMap()["path"].toString(), problem.toMap()["reason"].toString());
    EXPECT_EQ(problems, (std::vector<std::pair<QString, QString>>{
                            {map + "/loose.bin", "Kept on the ignore list: " + map + "/loose.bin"},
                            {map + "/replaced.bin", "changed since scan"},
                            {map + "/holder", "Kept on the ignore list: " + map + "/holder/keep.kra"}}));

    // The next scan clears the report.
    scanAndWait(Module::orbiscope);
    EXPECT_TRUE(controller.removalLead().isEmpty());
}

} // namespace
} // namespace kestrova::app::test
