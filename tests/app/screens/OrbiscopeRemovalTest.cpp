#include "screens/orbiscope/OrbiscopeRemoval.h"

#include "screens/orbiscope/OrbiscopeController.h"

#include "app/StoreFixture.h"
#include "database/AppDatabase.h"
#include "files/SafetyRules.h"
#include "platform/FileInfo.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "state/ModuleRun.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kestrova::app::test {
namespace {

namespace fs = std::filesystem;
using Removal = OrbiscopeRemoval;

// The real Trash of the test's own home; what went in can be found by its original path.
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
// and one failure does not stop the items after it.
TEST(OrbiscopeRemovalTest, ChecksEveryItemAgainAndReportsWhatStayed) {
    TempDir dir("removal");
    const fs::path mapped = dir.mkdir("mapped");
    const fs::path plain = dir.write("mapped/plain.txt", "plain");
    const fs::path folder = dir.write("mapped/folder/inside.txt", "inside").parent_path();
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
        const char* outcome; // "moved", "skipped: reason" or "failed"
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

    const Removal::Outcome outcome = Removal::run(items, shown, std::nullopt, Trash());
    std::map<std::string, std::string> seen;
    for (const auto& problem : outcome.skipped)
        seen[problem.path] = "skipped: " + problem.reason;
    for (const auto& problem : outcome.failed)
        seen[problem.path] = "failed";
    for (const auto& c : cases) {
        const std::string expected = c.outcome;
        if (expected == "moved") {
            EXPECT_FALSE(seen.contains(c.path.string())) << c.path;
            EXPECT_FALSE(fs::exists(c.path)) << c.path;
            EXPECT_TRUE(inTrash(c.path)) << c.path;
        } else {
            EXPECT_EQ(seen[c.path.string()], expected) << c.path;
            EXPECT_FALSE(inTrash(c.path)) << c.path;
        }
    }
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_EQ(outcome.bytesMoved, 200);
    EXPECT_EQ(outcome.skipped.size(), 5u);
    ASSERT_EQ(outcome.failed.size(), 1u);
    EXPECT_EQ(outcome.failed[0].reason, "No such file or directory");
    EXPECT_EQ(kestrova::test::readText(replaced), "new");
    EXPECT_EQ(kestrova::test::readText(mapped / "sub.real/linked.txt"), "linked");
    EXPECT_TRUE(fs::exists(denied));
    EXPECT_TRUE(fs::exists(database));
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
    const auto outcome = Removal::run(items, Removal::identify(items, {}), std::nullopt, Trash());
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
    const auto outcome = Removal::run(items, shown, std::nullopt, Trash());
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
    auto outcome = Removal::run(items, {}, before, Trash());
    EXPECT_EQ(outcome.skipped.size(), 1u);
    EXPECT_TRUE(fs::exists(path));
    outcome = Removal::run(items, {}, *info->born + std::chrono::seconds(5), Trash());
    EXPECT_EQ(outcome.moved, 1);
}

class OrbiscopeRemovalFlowTest : public StoreFixture {};

// From a real scan to the Trash: the ticked items of the level on screen move, the one replaced
// since the map was shown stays and is reported, the selection empties and the run starts over.
TEST_F(OrbiscopeRemovalFlowTest, MovesTheTickedItemsOfTheLevelAndReportsTheRest) {
    const fs::path root = dir.mkdir("map");
    dir.write("map/big.bin", std::string(20000, 'b'));
    dir.write("map/replaced.bin", std::string(12000, 'r'));
    dir.write("map/kept.bin", std::string(8000, 'k'));
    dir.write("map/folder/inner.bin", std::string(4000, 'i'));
    boot();
    store->setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(root.string())));
    OrbiscopeController controller;
    controller.setStore(store.get());
    scanAndWait(Module::orbiscope);
    ASSERT_TRUE(waitFor([&] { return store->spaceChildren().size() == 4; }));
    EXPECT_EQ(controller.face(), "map");
    settle(); // the level's entries have been read

    std::map<std::string, int64_t> ids;
    for (const auto& node : store->spaceChildren())
        ids[node.name] = *node.id;
    controller.toggle(ids["big.bin"]);
    controller.toggle(ids["replaced.bin"]);
    controller.toggle(ids["folder"]);
    EXPECT_EQ(controller.selectedCount(), 3);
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
    EXPECT_EQ(controller.removalTone(), "warning");
    EXPECT_EQ(controller.removalLead(), "Moved 2 of 3 items to the Trash");
    EXPECT_EQ(controller.removalBody(), "Not moved: 1 skipped.");
    ASSERT_EQ(controller.removalProblems().size(), 1);
    const QVariantMap problem = controller.removalProblems()[0].toMap();
    EXPECT_EQ(problem["name"], "replaced.bin");
    EXPECT_EQ(problem["reason"], "changed since scan");

    // The next scan clears the report.
    scanAndWait(Module::orbiscope);
    EXPECT_TRUE(controller.removalLead().isEmpty());
}

} // namespace
} // namespace kestrova::app::test
