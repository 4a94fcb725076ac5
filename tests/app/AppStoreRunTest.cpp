// Removal runs through the application state over a fixture home: each module end to end, the
// merged umbrella run with its breakdown and log file, Stop in the middle, a part whose final write
// fails, and the one-click task set.
#include "StoreFixture.h"

#include "files/DirectoryWalker.h"
#include "models/ActivityHistoryModel.h"
#include "models/CleanupLog.h"
#include "models/IgnoreRuleModel.h"
#include "screens/manager/ManagerRules.h"
#include "screens/manager/FindingManagerPresenter.h"
#include "screens/module/ModuleScreenPresenter.h"
#include "screens/module/ModuleScreenText.h"
#include "screens/module/RunViews.h"
#include "removal/RemovalTarget.h"
#include "support/FakeHelper.h"
#include "support/StopAtSecondFolder.h"
#include "cleanup/Format.h"
#include "files/DirectoryWalker.h"

#include <QSignalSpy>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace kestrova::app::test {
namespace {

class AppStoreRunTest : public StoreFixture {
protected:
    void SetUp() override {
        buildHome();
        boot();
    }
    void selectAll(Module module, std::initializer_list<FindingCategory> categories) {
        for (auto category : categories)
            store->setAll(module, category, true);
        settle();
    }
    std::optional<CleanupRun> runRow(const std::string& id) {
        return store->db()->read([&](Connection& c) { return c.fetchOne<CleanupRun>(id); });
    }
    std::vector<CleanupLog> logsOf(const std::string& runId) {
        return rows<CleanupLog>("WHERE run_id = '" + runId + "'");
    }
};

// A run of one module removes items another module's results still list: those results drop
// them, and what is still on disk stays listed.
TEST_F(AppStoreRunTest, OtherModulesDropWhatARunRemoved) {
    scanAndWait(Module::cleanup);
    scanAndWait(Module::omnisweep);
    const auto listed = findings(Module::cleanup, FindingCategory::systemJunk);
    ASSERT_FALSE(listed.empty());
    store->setAll(Module::omnisweep, FindingCategory::systemJunk, true);
    settle();
    cleanAndWait(Module::omnisweep, {FindingCategory::systemJunk});
    ASSERT_EQ(store->run(Module::omnisweep)->phase(), ModuleRun::Phase::done);
    EXPECT_TRUE(waitFor([&] {
        for (const auto& finding : findings(Module::cleanup, FindingCategory::systemJunk))
            if (!std::filesystem::exists(finding.path))
                return false;
        return true;
    })) << "Cleanup still lists items the Omnisweep run removed";
    // Its snapshot, what the screens show, agrees with the database.
    auto snapshot = store->run(Module::cleanup)->snapshot();
    ASSERT_TRUE(snapshot);
    for (const auto& finding : snapshot->findings) {
        if (finding.path.starts_with('/')) {
            EXPECT_TRUE(std::filesystem::exists(finding.path)) << finding.path;
        }
    }
    // A folder the run emptied and kept holds nothing to list any more.
    int kept = 0;
    for (const auto& finding : listed)
        kept += std::filesystem::exists(finding.path) && !(std::filesystem::is_directory(finding.path) &&
                                                           std::filesystem::is_empty(finding.path))
                    ? 1
                    : 0;
    EXPECT_EQ(static_cast<int>(findings(Module::cleanup, FindingCategory::systemJunk).size()), kept);
}

// A run that empties a cache folder keeps the folder. By the time the run shows itself done, the
// other modules' results no longer list what it held, and their question quotes what a new scan
// would find, not the size the folder had.
TEST_F(AppStoreRunTest, OtherModulesForgetWhatARunEmptiedBeforeItIsDone) {
    const std::string cache = (home / ".cache/com.example.viewer").string();
    auto lists = [&](Module module) {
        const auto listed = findings(module);
        return std::any_of(listed.begin(), listed.end(), [&](const Finding& f) { return f.path == cache; });
    };
    auto question = [&] {
        FindingManagerPresenter presenter;
        presenter.setStore(store.get());
        presenter.setModule("cleanup");
        EXPECT_TRUE(waitFor([&] { return !presenter.busy(); }));
        return presenter.confirmText().toStdString();
    };
    scanAndWait(Module::cleanup);
    scanAndWait(Module::omnisweep);
    ASSERT_TRUE(lists(Module::cleanup));
    selectAll(Module::cleanup, {FindingCategory::systemJunk});
    selectAll(Module::omnisweep, {FindingCategory::systemJunk});
    const std::string before = question();

    store->clean(Module::omnisweep, {FindingCategory::systemJunk});
    ASSERT_TRUE(waitFor([&] { return phase(Module::omnisweep) == ModuleRun::Phase::done; }));
    ASSERT_TRUE(std::filesystem::is_directory(cache));
    ASSERT_TRUE(std::filesystem::is_empty(cache));
    // Read at once, with no time for anything started after the run to land.
    EXPECT_FALSE(lists(Module::cleanup)) << "Cleanup still lists the folder the run emptied";
    const std::string after = question();
    EXPECT_NE(after, before);

    scanAndWait(Module::cleanup);
    selectAll(Module::cleanup, {FindingCategory::systemJunk});
    EXPECT_EQ(after, question());
}

// An item the run could not remove carries its own failure message to the done view.
TEST_F(AppStoreRunTest, EachItemLeftSaysWhatHappenedToIt) {
    scanAndWait(Module::cleanup);
    store->setAll(Module::cleanup, FindingCategory::systemJunk, true);
    settle();
    const auto ticked = findings(Module::cleanup, FindingCategory::systemJunk);
    ASSERT_FALSE(ticked.empty());
    std::string gone;
    for (const auto& finding : ticked)
        if (finding.selected && !finding.locked && !finding.needsHelper && finding.kind != "folder") {
            gone = finding.path;
            break;
        }
    ASSERT_FALSE(gone.empty());
    std::filesystem::remove_all(gone);
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
    auto* run = store->run(Module::cleanup);
    ASSERT_TRUE(run->lastRun());
    EXPECT_GE(run->lastRun()->itemsFailed, 1);
    const auto& left = run->leftItems();
    auto item = std::find_if(left.begin(), left.end(), [&](const LeftItem& i) { return i.path == gone; });
    ASSERT_NE(item, left.end());
    EXPECT_EQ(item->action, "failed");
    EXPECT_EQ(item->message, "No such file or directory");
}

TEST_F(AppStoreRunTest, EveryModuleRemovesWhatWasTicked) {
    struct Case {
        Module module;
        std::vector<FindingCategory> categories;
        std::filesystem::path gone;
        std::string label;
    } cases[] = {
        {Module::cleanup,
         {FindingCategory::systemJunk, FindingCategory::mailAttachments, FindingCategory::trash},
         ".cache/com.example.viewer/cache.db",
         "System Junk"},
        {Module::protection, {FindingCategory::malware}, "Downloads/tool.com", "Malware"},
        {Module::performance,
         {FindingCategory::loginItem, FindingCategory::backgroundItem},
         ".config/autostart/com.example.updater.desktop",
         "Startup items"},
        {Module::applications,
         {FindingCategory::app, FindingCategory::leftover},
         "Applications/Editor.AppImage",
         "Applications"},
        {Module::heapwise, {FindingCategory::duplicate}, "Documents/report copy.pdf", "Duplicates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(design::AppModules::rawValue(c.module)));
        scanAndWait(c.module);
        for (auto category : c.categories) {
            if (category != FindingCategory::app) {
                store->setAll(c.module, category, true);
                continue;
            }
            // Applications are ticked one by one, as in the manager.
            for (const auto& app : findings(c.module, FindingCategory::app))
                if (!app.selected)
                    store->toggle(c.module, app);
        }
        settle();
        cleanAndWait(c.module, c.categories);
        auto* run = store->run(c.module);
        EXPECT_EQ(run->phase(), ModuleRun::Phase::done);
        EXPECT_FALSE(run->error()) << *run->error();
        ASSERT_TRUE(run->lastRun());
        EXPECT_EQ(run->lastRun()->status, CleanupRun::Status::done);
        EXPECT_GE(run->lastRun()->itemsRemoved, 1);
        EXPECT_FALSE(std::filesystem::exists(home / c.gone)) << c.gone;
        ASSERT_FALSE(run->breakdown().empty());
        EXPECT_TRUE(std::any_of(run->breakdown().begin(), run->breakdown().end(),
                                [&](const RunPart& part) { return part.label == c.label; }));
        // The reloaded results no longer hold what went.
        for (const auto& finding : findings(c.module))
            EXPECT_NE(finding.path, (home / c.gone).string());
    }
}

// An entry no package owns that starts a system program goes as its launcher alone: the outcome
// counts it as a launcher whose program stays, not as an application removed.
TEST_F(AppStoreRunTest, ALauncherWhoseProgramStaysIsALineOfItsOwn) {
    const auto entry = home / ".local/share/applications/top-shortcut.desktop";
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Top Shortcut\nExec=/bin/true\n";
    scanAndWait(Module::applications);
    std::optional<Finding> launcher;
    for (const auto& app : findings(Module::applications, FindingCategory::app))
        if (app.path == entry.string())
            launcher = app;
    ASSERT_TRUE(launcher);
    store->toggle(Module::applications, *launcher);
    settle();
    cleanAndWait(Module::applications, {FindingCategory::app});
    auto* run = store->run(Module::applications);
    ASSERT_TRUE(run->lastRun());
    EXPECT_EQ(run->lastRun()->itemsRemoved, 1);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(std::filesystem::exists("/bin/true"));
    ASSERT_EQ(run->breakdown().size(), 1u);
    EXPECT_EQ(run->breakdown()[0].label, "Launchers");
    EXPECT_EQ(run->breakdown()[0].items, 1);
    EXPECT_TRUE(run->breakdown()[0].programsStay);
}

// A run that removed leftovers and no application says so: its line is "Leftovers", and the
// Applications screen's headline does not claim apps were removed.
TEST_F(AppStoreRunTest, ARunOfLeftoversAloneRemovedNoApp) {
    const auto settings = home / ".config/Editor";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "editor.ini") << "[ui]\n";
    scanAndWait(Module::applications);
    std::filesystem::remove(home / "Applications/Editor.AppImage");
    store->db()->write(
        {}, [](Connection& c) { c.execute("UPDATE installed_app SET seen_at = '2000-01-01T00:00:00Z'"); });
    scanAndWait(Module::applications);
    ASSERT_EQ(findings(Module::applications, FindingCategory::leftover).size(), 1u);
    cleanAndWait(Module::applications, {FindingCategory::leftover});
    auto* run = store->run(Module::applications);
    ASSERT_TRUE(run->lastRun());
    EXPECT_FALSE(std::filesystem::exists(settings));
    ASSERT_EQ(run->breakdown().size(), 1u);
    EXPECT_EQ(run->breakdown()[0].label, "Leftovers");
    EXPECT_EQ(ModuleScreenText::done(Module::applications, run->lastRun(), run->breakdown()).headline,
              "Leftovers removed!");
}

// The question counts the copies the run really takes, with the ignore list as it is when it is
// asked: a copy put on it after the scan (Add File… in the settings, or Add to Ignore List on its
// row) stays, neither counted among what goes nor leaving its file without a copy, and a rule taken
// off again, or a copy taken off the list and then deleted by hand, leaves its file without a copy
// once more.
TEST_F(AppStoreRunTest, TheEveryCopySentenceCountsWhatTheIgnoreListKeeps) {
    defaults.set(UserDefaults::cleanupPolicyTrashKey, false);
    for (const char* name : {"notes", "photo"})
        for (const char* copy : {"", " copy"})
            dir.write("home/Pictures/" + std::string(name) + copy + ".bin", std::string(120000, name[0]));
    const std::string notesCopy = (home / "Pictures/notes copy.bin").string();
    const std::string photoCopy = (home / "Pictures/photo copy.bin").string();
    scanAndWait(Module::heapwise);
    ASSERT_EQ(findings(Module::heapwise, FindingCategory::duplicate).size(), 6u);
    selectAll(Module::heapwise, {FindingCategory::duplicate});
    store->run(Module::heapwise)->setManagerCategory(FindingCategory::duplicate);

    IgnoreRuleModel rules;
    rules.setStore(store.get());
    auto ruleNamed = [&](const std::string& path) {
        for (int row = 0; row < rules.count(); ++row)
            if (rules.get(row).value("value").toString().toStdString() == path)
                return rules.get(row).value("ruleId").toString();
        return QString();
    };
    auto sentence = [](int files) {
        return " Every copy of " + std::to_string(files) +
               (files == 1 ? " file is ticked: no copy of it will be left."
                           : " files is ticked: no copy of them will be left.");
    };
    struct Stage {
        const char* what;
        std::function<void()> change;
        int items;
        int filesLosingEveryCopy;
    };
    const std::vector<Stage> stages{
        {"nothing kept", [] {}, 6, 3},
        {"a copy added with Add File…", [&] { rules.add(QString::fromStdString(notesCopy)); }, 5, 2},
        {"a copy's row put on the ignore list",
         [&] {
             for (const auto& copy : findings(Module::heapwise, FindingCategory::duplicate))
                 if (copy.path == photoCopy)
                     store->ignore(Module::heapwise, copy);
         },
         4, 1},
        {"the rule added in the settings removed", [&] { rules.remove(ruleNamed(notesCopy)); }, 5, 2},
        {"the copy taken off the list deleted by hand",
         [&] {
             std::filesystem::remove(photoCopy);
             store->reload(Module::heapwise);
         },
         5, 3},
    };
    // A manager left open meanwhile follows each change, as the policy's.
    FindingManagerPresenter openManager;
    openManager.setStore(store.get());
    openManager.setModule("heapwise");
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.what);
        stage.change();
        settle();
        FindingManagerPresenter manager;
        manager.setStore(store.get());
        manager.setModule("heapwise");
        ASSERT_TRUE(waitFor([&] { return !manager.busy(); }));
        const std::string question = manager.confirmText().toStdString();
        EXPECT_TRUE(question.starts_with("Delete " + std::to_string(stage.items) + " items")) << question;
        EXPECT_TRUE(question.ends_with("permanently?" + sentence(stage.filesLosingEveryCopy))) << question;
        // The module screen's Remove asks the same.
        ModuleScreenPresenter screen;
        screen.setStore(store.get());
        screen.setModule("heapwise");
        EXPECT_EQ(screen.cleanQuestion({"duplicate"}).toStdString(), question);
        EXPECT_TRUE(waitFor(
            [&] { return !openManager.busy() && openManager.confirmText().toStdString() == question; },
            std::chrono::seconds(10)))
            << openManager.confirmText().toStdString();
    }
}

// Applications go to the Trash under the delete policy too: the question before does not call
// them deleted permanently, and the done view says where they went, as each row of the run does.
TEST_F(AppStoreRunTest, AnUninstallUnderTheDeletePolicyIsToldAsTheTrash) {
    defaults.set(UserDefaults::cleanupPolicyTrashKey, false);
    ASSERT_EQ(store->cleanupPolicy(), CleanupRun::Policy::delete_);
    scanAndWait(Module::applications);
    for (const auto& app : findings(Module::applications, FindingCategory::app))
        if (std::filesystem::path(app.path).filename() == "Editor.AppImage")
            store->toggle(Module::applications, app);
    settle();
    const std::vector<FindingCategory> apps{FindingCategory::app};
    auto* run = store->run(Module::applications);
    EXPECT_EQ(RunViews::runQuestion(run->snapshot().get(), apps, store->cleanupPolicy()), "");

    cleanAndWait(Module::applications, apps);
    ASSERT_TRUE(run->lastRun());
    ASSERT_GT(run->lastRun()->bytesFreed, 0);
    for (const auto& row : logsOf(run->lastRun()->id))
        EXPECT_EQ(row.action, CleanupLog::trashed) << row.path;
    const auto stats = ModuleScreenText::done(Module::applications, run->lastRun(), run->breakdown()).stats;
    ASSERT_FALSE(stats.empty());
    EXPECT_EQ(stats.front(),
              (StatLine{"trash.fill", Format::bytes(run->lastRun()->bytesFreed) + " moved to the Trash",
                        std::to_string(run->lastRun()->itemsRemoved) +
                            " items · empty the Trash to reclaim the space",
                        "success"}));
}

// An AppImage deleted by hand leaves the launcher it was integrated with among the desktop's
// entries, where applications are. Uninstalling another application with that launcher and the
// other leftovers ticked is one application uninstalled, as My Activity counts it.
TEST_F(AppStoreRunTest, MyActivityCountsTheUninstalledAppNeverALeftoverLauncher) {
    const std::string image("\x7f"
                            "ELF\x02\x01\x01\x00"
                            "AI\x02",
                            11);
    const auto zim = dir.write("home/Applications/Zim-0.75.2.AppImage", image + std::string(9000, '\0'));
    // The desktop takes an entry only for a program it can start.
    std::filesystem::permissions(zim, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    const auto launcher =
        dir.write("home/.local/share/applications/appimagekit_0a1b-Zim.desktop",
                  "[Desktop Entry]\nType=Application\nName=Zim\nExec=" + zim.string() + " %U\n");
    dir.write("home/.config/Zim/preferences.conf", "[ui]\n");
    scanAndWait(Module::applications);
    std::filesystem::remove(zim);
    store->db()->write({}, [&](Connection& c) {
        c.execute("UPDATE installed_app SET seen_at = '2000-01-01T00:00:00Z' WHERE path = ?", zim.string());
    });
    scanAndWait(Module::applications);
    const auto leftovers = findings(Module::applications, FindingCategory::leftover);
    ASSERT_TRUE(std::any_of(leftovers.begin(), leftovers.end(),
                            [&](const Finding& f) { return f.path == launcher.string(); }));
    for (const auto& app : findings(Module::applications, FindingCategory::app))
        if (std::filesystem::path(app.path).filename() == "Editor.AppImage")
            store->toggle(Module::applications, app);
    store->setAll(Module::applications, FindingCategory::leftover, true);
    settle();
    cleanAndWait(Module::applications, {FindingCategory::app, FindingCategory::leftover});
    ASSERT_TRUE(store->run(Module::applications)->lastRun());
    ASSERT_FALSE(std::filesystem::exists(home / "Applications/Editor.AppImage"));
    ASSERT_FALSE(std::filesystem::exists(launcher));

    ActivityHistoryModel activity;
    activity.setStore(store.get());
    ASSERT_TRUE(waitFor([&] { return !activity.loading() && activity.totalRuns() > 0; }));
    EXPECT_EQ(activity.totalApps(), 1);
}

// Versions of one AppImage share their settings folder. Removed alone, a version leaves the folder
// to the others, and the question and the outcome say a file stays; removed with the last other
// version, the folder goes with them: nothing is said to stay, and the selection counts it once.
TEST_F(AppStoreRunTest, VersionsRemovedTogetherTakeTheFolderTheyShare) {
    const std::string image("\x7f"
                            "ELF\x02\x01\x01\x00"
                            "AI\x02",
                            11);
    for (const char* version : {"1.4.16", "1.5.3", "1.6.0"})
        dir.write(std::string("home/Applications/Obsidian-") + version + ".AppImage",
                  image + std::string(9000, '\0'));
    const auto settings =
        dir.write("home/.config/obsidian/obsidian.json", std::string(300000, 's')).parent_path();
    const int64_t settingsBytes = DirectoryWalker::size(settings.string()).bytes;

    struct Stage {
        std::vector<std::string> ticked;
        std::string question;
        bool settingsGo;
        std::vector<std::string> stays;
    };
    const std::vector<Stage> stages{
        {{"Obsidian-1.4.16.AppImage"},
         "Move 1 apps and their files to the Trash? 1 of its files stays because another app uses it.",
         false,
         {"1 file stays · another app uses it"}},
        {{"Obsidian-1.5.3.AppImage", "Obsidian-1.6.0.AppImage"},
         "Move 2 apps and their files to the Trash?",
         true,
         {}},
    };
    for (const auto& stage : stages) {
        scanAndWait(Module::applications);
        int64_t tickedBytes = 0;
        for (const auto& app : findings(Module::applications, FindingCategory::app))
            if (std::find(stage.ticked.begin(), stage.ticked.end(),
                          std::filesystem::path(app.path).filename().string()) != stage.ticked.end()) {
                store->toggle(Module::applications, app);
                tickedBytes += app.bytes;
            }
        settle();
        FindingManagerPresenter presenter;
        presenter.setStore(store.get());
        presenter.setModule("applications");
        presenter.chooseCategory("app");
        ASSERT_TRUE(waitFor([&] { return !presenter.busy(); }));
        EXPECT_EQ(presenter.confirmText().toStdString(), stage.question);
        EXPECT_EQ(presenter.summary().toStdString(),
                  manager::summaryText(static_cast<int64_t>(stage.ticked.size()),
                                       tickedBytes + (stage.settingsGo ? settingsBytes : 0)));

        cleanAndWait(Module::applications, {FindingCategory::app});
        auto* run = store->run(Module::applications);
        ASSERT_TRUE(run->lastRun());
        EXPECT_EQ(run->lastRun()->status, CleanupRun::Status::done);
        EXPECT_EQ(std::filesystem::exists(settings), !stage.settingsGo);
        std::vector<std::string> stays;
        for (const auto& line :
             ModuleScreenText::done(Module::applications, run->lastRun(), run->breakdown()).stats)
            if (line.primary.find("stay") != std::string::npos)
                stays.push_back(line.primary + " · " + line.secondary);
        EXPECT_EQ(stays, stage.stays);
    }
}

TEST_F(AppStoreRunTest, MergedRunSumsItsPartsAndTakesTheirLogRowsAndALogFile) {
    scanAndWait(Module::cleanup);
    selectAll(Module::cleanup, {FindingCategory::systemJunk, FindingCategory::trash});
    const auto expected = findings(Module::cleanup);
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk, FindingCategory::trash});
    auto* run = store->run(Module::cleanup);
    const auto umbrella = *run->lastRun();

    const auto parts = rows<CleanupRun>("WHERE id <> '" + umbrella.id + "' ORDER BY started_at");
    ASSERT_EQ(parts.size(), 2u);
    int64_t removed = 0, bytes = 0;
    for (const auto& part : parts) {
        removed += part.itemsRemoved;
        bytes += part.bytesFreed;
        EXPECT_TRUE(logsOf(part.id).empty()) << "every log row now belongs to the umbrella";
    }
    EXPECT_EQ(umbrella.itemsRemoved, removed);
    EXPECT_EQ(umbrella.bytesFreed, bytes);
    EXPECT_EQ(logsOf(umbrella.id).size(), static_cast<size_t>(removed));
    EXPECT_EQ(umbrella.categories, "[\"system_junk\",\"trash\"]");

    ASSERT_TRUE(umbrella.logPath);
    EXPECT_TRUE(std::filesystem::exists(*umbrella.logPath));
    EXPECT_EQ(std::filesystem::path(*umbrella.logPath).parent_path(), dir / "logs");
    EXPECT_EQ(runRow(umbrella.id)->logPath, umbrella.logPath);

    ASSERT_EQ(run->breakdown().size(), 2u);
    EXPECT_EQ(run->breakdown()[0].label, "System Junk");
    EXPECT_EQ(run->breakdown()[1].label, "Trash Bins");
    EXPECT_EQ(run->breakdown()[0].items + run->breakdown()[1].items, removed);
}

// What only the helper can remove it deletes for good, whatever the policy: the breakdown gives it a
// line of its own marked so, and the Trash line counts only what went to the Trash.
TEST_F(AppStoreRunTest, WhatTheHelperRemovedIsShownDeletedForGoodUnderTheTrashPolicy) {
    helper->current = HelperClient::Status::enabled;
    store->refreshPermissionsNow();
    scanAndWait(Module::cleanup);
    store->setAll(Module::cleanup, FindingCategory::systemJunk, true);
    settle();
    std::vector<Finding> ticked;
    for (const auto& finding : findings(Module::cleanup, FindingCategory::systemJunk))
        if (finding.selected && !finding.locked)
            ticked.push_back(finding);
    ASSERT_GE(ticked.size(), 2u);
    Finding system = ticked.front();
    system.needsHelper = true;
    store->db()->write({}, [&](Connection& c) { c.update(system); });
    ASSERT_EQ(store->cleanupPolicy(), CleanupRun::Policy::trash);

    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
    auto* run = store->run(Module::cleanup);
    ASSERT_TRUE(run->lastRun());
    const auto& breakdown = run->breakdown();
    ASSERT_EQ(breakdown.size(), 2u);
    EXPECT_EQ(breakdown[0],
              (RunPart{"System Junk", run->lastRun()->itemsRemoved - 1,
                       run->lastRun()->bytesFreed - system.bytes, false, false, false, false, 0, true}));
    EXPECT_EQ(breakdown[1], (RunPart{"System Junk (system items)", 1, system.bytes, true, false}));
    EXPECT_FALSE(std::filesystem::exists(system.path));
}

// A system startup item goes through the helper, for good: the done view does not count it among
// what went to the Trash.
TEST_F(AppStoreRunTest, AStartupItemTheHelperRemovedIsShownDeletedForGood) {
    helper->current = HelperClient::Status::enabled;
    store->refreshPermissionsNow();
    const auto system = home / "etc/xdg/autostart/com.example.agent.desktop";
    std::filesystem::create_directories(system.parent_path());
    std::ofstream(system)
        << "[Desktop Entry]\nType=Application\nName=com.example.agent\nExec=/usr/bin/true\n";
    scanAndWait(Module::performance);
    const std::vector<FindingCategory> startup{FindingCategory::loginItem, FindingCategory::backgroundItem};
    for (auto category : startup)
        store->setAll(Module::performance, category, true);
    settle();

    cleanAndWait(Module::performance, startup);
    auto* run = store->run(Module::performance);
    ASSERT_TRUE(run->lastRun());
    EXPECT_EQ(run->lastRun()->itemsRemoved, 2);
    EXPECT_FALSE(std::filesystem::exists(system));
    EXPECT_FALSE(std::filesystem::exists(home / ".config/autostart/com.example.updater.desktop"));
    const auto& breakdown = run->breakdown();
    ASSERT_EQ(breakdown.size(), 2u);
    EXPECT_EQ(breakdown[0].label, "Startup items");
    EXPECT_EQ(breakdown[0].items, 1);
    EXPECT_TRUE(breakdown[0].toTrash);
    EXPECT_EQ(breakdown[1].label, "Startup items (system items)");
    EXPECT_EQ(breakdown[1].items, 1);
    EXPECT_TRUE(breakdown[1].forGood);
}

TEST_F(AppStoreRunTest, EmptyOrPartlessCategoryListStillRecordsADoneRun) {
    scanAndWait(Module::cleanup);
    struct Case {
        std::vector<FindingCategory> categories;
        std::string stored;
    } cases[] = {{{}, "[]"},
                 {{FindingCategory::privacy, FindingCategory::update}, "[\"privacy\",\"update\"]"}};
    for (const auto& c : cases) {
        cleanAndWait(Module::cleanup, c.categories);
        auto* run = store->run(Module::cleanup);
        EXPECT_EQ(run->phase(), ModuleRun::Phase::done);
        ASSERT_TRUE(run->lastRun());
        EXPECT_EQ(run->lastRun()->status, CleanupRun::Status::done);
        EXPECT_EQ(run->lastRun()->itemsRemoved, 0);
        EXPECT_EQ(run->lastRun()->categories, c.stored);
        EXPECT_TRUE(run->breakdown().empty());
        ASSERT_TRUE(run->lastRun()->logPath);
        EXPECT_TRUE(std::filesystem::exists(*run->lastRun()->logPath));
    }
}

TEST_F(AppStoreRunTest, RunWithoutSessionDoesNothingAndSaysWhy) {
    store->clean(Module::cleanup, {FindingCategory::systemJunk});
    settle();
    EXPECT_EQ(phase(Module::cleanup), ModuleRun::Phase::idle);
    EXPECT_TRUE(rows<CleanupRun>().empty());
    EXPECT_EQ(store->run(Module::cleanup)->error(), std::string(AppStore::noSessionText));
    store->cancelClean(Module::protection); // no run task: nothing happens
}

// A list that names a category twice (Omnisweep names the maintenance tasks twice) still runs
// each part once: one part row per part, beside the merged run.
TEST_F(AppStoreRunTest, RepeatedCategoriesRunEachPartOnce) {
    scanAndWait(Module::cleanup);
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk, FindingCategory::trash,
                                   FindingCategory::systemJunk, FindingCategory::trash});
    auto* run = store->run(Module::cleanup);
    ASSERT_EQ(run->phase(), ModuleRun::Phase::done);
    EXPECT_EQ(rows<CleanupRun>().size(), 3u); // system junk, Trash, and the merged run
    std::set<std::string> labels;
    for (const auto& part : run->breakdown())
        EXPECT_TRUE(labels.insert(part.label).second) << part.label;
}

// Installed applications are ticked one by one: neither a category rule nor a whole tile ticks
// them, while the same calls still tick leftovers and untick applications.
TEST_F(AppStoreRunTest, CategoryAndTileSelectionNeverTickInstalledApplications) {
    scanAndWait(Module::applications);
    ASSERT_FALSE(findings(Module::applications, FindingCategory::app).empty());
    store->setAll(Module::applications, FindingCategory::app, true);
    settle();
    for (const auto& app : findings(Module::applications, FindingCategory::app))
        EXPECT_FALSE(app.selected) << app.path;

    scanAndWait(Module::omnisweep);
    store->setModuleTile({FindingCategory::app, FindingCategory::leftover}, true);
    settle();
    for (const auto& app : findings(Module::omnisweep, FindingCategory::app))
        EXPECT_FALSE(app.selected) << app.path;
    for (const auto& leftover : findings(Module::omnisweep, FindingCategory::leftover))
        EXPECT_TRUE(leftover.selected || leftover.locked) << leftover.path;
}

// Stop while the second part is about to start: the first part's work is kept, the second ends
// cancelled, and the umbrella run is still stored with its log file; the run shows done and
// cancelled with no error text.
TEST_F(AppStoreRunTest, StopInTheMiddleOfARunStillRecordsTheMergedRun) {
    auto gate = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto env = environment();
    auto cleanup = env.cleanupService;
    env.cleanupService = [gate, calls, cleanup](auto db, auto h) {
        if (++*calls == 2)
            gate->wait();
        return cleanup(db, h);
    };
    store = std::make_unique<AppStore>(env);
    boot();
    scanAndWait(Module::cleanup);
    selectAll(Module::cleanup, {FindingCategory::systemJunk, FindingCategory::trash});
    store->clean(Module::cleanup, {FindingCategory::systemJunk, FindingCategory::trash});
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }));
    store->cancelClean(Module::cleanup);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return phase(Module::cleanup) != ModuleRun::Phase::running; }));
    settle();

    auto* run = store->run(Module::cleanup);
    EXPECT_EQ(run->phase(), ModuleRun::Phase::done);
    EXPECT_FALSE(run->error());
    ASSERT_TRUE(run->lastRun());
    EXPECT_EQ(run->lastRun()->status, CleanupRun::Status::cancelled);
    EXPECT_EQ(runRow(run->lastRun()->id)->status, CleanupRun::Status::cancelled);
    ASSERT_TRUE(run->lastRun()->logPath);
    EXPECT_TRUE(std::filesystem::exists(*run->lastRun()->logPath));
    EXPECT_GE(run->lastRun()->itemsRemoved, 1) << "the first part finished before the stop";
    EXPECT_FALSE(std::filesystem::exists(home / ".cache/com.example.viewer/cache.db"));
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/Trash/files/old-notes.txt"));
    for (const auto& part : rows<CleanupRun>())
        EXPECT_NE(part.status, CleanupRun::Status::running) << part.id;
}

// The user watches a removal run and waits for its end: it works at the window's own priority,
// never below the threads that draw the window's frames, which would otherwise take the processor
// from it item by item.
TEST_F(AppStoreRunTest, ARunWorksAtTheWindowsOwnPriority) {
    auto niceOfRun = std::make_shared<std::atomic<int>>(-100);
    auto env = environment();
    auto cleanup = env.cleanupService;
    env.cleanupService = [niceOfRun, cleanup](auto db, auto h) {
        errno = 0;
        *niceOfRun = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        return cleanup(db, h);
    };
    store = std::make_unique<AppStore>(env);
    boot();
    scanAndWait(Module::cleanup);
    selectAll(Module::cleanup, {FindingCategory::trash});
    cleanAndWait(Module::cleanup, {FindingCategory::trash});
    ASSERT_EQ(store->run(Module::cleanup)->phase(), ModuleRun::Phase::done);
    EXPECT_FALSE(std::filesystem::exists(home / ".local/share/Trash/files/old-notes.txt"));
    EXPECT_EQ(niceOfRun->load(), ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
}

// A part whose final write fails leaves no row "running" and loses no record of what it removed:
// it is recorded failed with its counts and log rows, the umbrella partial with those counts and a
// log file naming the item, the run shows the error, and what went has left the results.
TEST_F(AppStoreRunTest, PartWhoseFinalWriteFailsIsRecordedFailedAndKeepsWhatItRemoved) {
    scanAndWait(Module::cleanup);
    selectAll(Module::cleanup, {FindingCategory::trash, FindingCategory::systemJunk});
    const auto trashed = (home / ".local/share/Trash/files/old-notes.txt").string();
    store->db()->write({}, [](Connection& c) {
        c.executeScript("CREATE TRIGGER refuse_trash_totals BEFORE UPDATE ON cleanup_run "
                        "WHEN NEW.status = 'done' AND NEW.categories = '[\"trash\"]' "
                        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    });
    cleanAndWait(Module::cleanup, {FindingCategory::trash, FindingCategory::systemJunk});
    auto* run = store->run(Module::cleanup);
    EXPECT_EQ(run->phase(), ModuleRun::Phase::results);
    ASSERT_TRUE(run->error());
    EXPECT_NE(run->error()->find("database or disk is full"), std::string::npos);
    EXPECT_FALSE(run->lastRun());
    EXPECT_FALSE(std::filesystem::exists(trashed));
    const auto all = rows<CleanupRun>();
    for (const auto& row : all)
        EXPECT_NE(row.status, CleanupRun::Status::running) << row.categories;
    auto failed = std::find_if(all.begin(), all.end(),
                               [](const CleanupRun& r) { return r.categories == "[\"trash\"]"; });
    ASSERT_NE(failed, all.end());
    EXPECT_EQ(failed->status, CleanupRun::Status::failed);
    EXPECT_EQ(failed->itemsRemoved, 1);
    auto umbrella = std::find_if(all.begin(), all.end(), [](const CleanupRun& r) {
        return r.categories == "[\"trash\",\"system_junk\"]";
    });
    ASSERT_NE(umbrella, all.end());
    EXPECT_EQ(umbrella->status, CleanupRun::Status::partial);
    EXPECT_EQ(umbrella->itemsRemoved, 1);
    EXPECT_EQ(umbrella->bytesFreed, failed->bytesFreed);
    const auto logs = logsOf(umbrella->id);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].path, trashed);
    ASSERT_TRUE(umbrella->logPath);
    std::ifstream file(*umbrella->logPath);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("old-notes.txt"), std::string::npos) << text.str();
    for (const auto& finding : findings(Module::cleanup))
        EXPECT_NE(finding.path, trashed);
    // The parts after the failed one were not started.
    EXPECT_TRUE(std::filesystem::exists(home / ".cache/com.example.viewer/cache.db"));
}

// The disk holding the database has no room for a run's rows (another program keeps it full): the
// run removes what was ticked and ends done, its done view saying that the record waits rather than
// that anything failed. Once the disk has room the record is stored, under the run the user saw
// (its log file names every item), and the view says no more of it.
std::atomic<bool> roomForRows{true};
// The run's own row waits for a write before it that the disk takes slowly, or finds no room.
std::atomic<bool> runRowHeld{false};
std::atomic<bool> runRowRefused{false};

void refuseForRoom(sqlite3_context* context, int, sqlite3_value**) {
    if (!roomForRows)
        sqlite3_result_error_code(context, SQLITE_FULL);
}

void holdOrRefuseRunRow(sqlite3_context* context, int, sqlite3_value**) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (runRowHeld && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (runRowRefused)
        sqlite3_result_error_code(context, SQLITE_FULL);
}

class AppStoreRecordWaitsTest : public AppStoreRunTest {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        openDatabase = [](bool) { return AppDatabase::onDisk(); };
        AppStoreRunTest::SetUp();
    }
    void TearDown() override {
        roomForRows = true;
        runRowHeld = false;
        runRowRefused = false;
        AppStoreRunTest::TearDown();
        unsetenv("XDG_DATA_HOME");
    }
    // The rows of what a run removed find no room while roomForRows is false, and a merged run's own
    // row (the one naming its parts) waits while runRowHeld is true and then finds none while
    // runRowRefused is.
    void diskAsTold() {
        store->db()->write({}, [](Connection& c) {
            auto* handle = c.database().getHandle();
            ASSERT_EQ(sqlite3_create_function(handle, "refuse_for_room", 0, SQLITE_UTF8, nullptr,
                                              &refuseForRoom, nullptr, nullptr),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_create_function(handle, "hold_or_refuse_run_row", 0, SQLITE_UTF8, nullptr,
                                              &holdOrRefuseRunRow, nullptr, nullptr),
                      SQLITE_OK);
            c.executeScript("CREATE TEMP TRIGGER rows_need_room BEFORE INSERT ON cleanup_log "
                            "BEGIN SELECT refuse_for_room(); END;"
                            "CREATE TEMP TRIGGER run_row_waits BEFORE INSERT ON cleanup_run "
                            "WHEN NEW.log_path IS NOT NULL BEGIN SELECT hold_or_refuse_run_row(); END;");
        });
    }
    // The done view's lines, as the user reads them.
    static std::string doneWords(ModuleScreenPresenter& presenter) {
        std::string all;
        for (const auto& line : presenter.doneStats())
            all += line.toMap().value("primary").toString().toStdString() + " / " +
                   line.toMap().value("secondary").toString().toStdString() + "\n";
        return all;
    }
    // The run's record is all stored under the run the user saw, and its log file names every item.
    void expectRecordStored(ModuleRun& run, const std::vector<Finding>& ticked) {
        const auto logs = logsOf(run.lastRun()->id);
        EXPECT_EQ(logs.size(), ticked.size());
        for (const auto& log : logs)
            EXPECT_TRUE(log.ok) << log.path;
        const auto umbrella = runRow(run.lastRun()->id);
        ASSERT_TRUE(umbrella && umbrella->logPath);
        std::ifstream file(*umbrella->logPath);
        std::stringstream text;
        text << file.rdbuf();
        for (const auto& finding : ticked)
            EXPECT_NE(text.str().find(finding.path), std::string::npos) << finding.path;
    }
};

TEST_F(AppStoreRecordWaitsTest, ARunWhoseRecordTheDiskRefusesIsDoneAndItsRecordIsStoredOnceThereIsRoom) {
    ASSERT_TRUE(store->db() && store->db()->fileFolder());
    scanAndWait(Module::cleanup);
    selectAll(Module::cleanup, {FindingCategory::systemJunk});
    const auto ticked = findings(Module::cleanup, FindingCategory::systemJunk);
    ASSERT_FALSE(ticked.empty());
    // The rows of what the run removed find no room, as on a disk another program keeps full.
    diskAsTold();
    roomForRows = false;
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
    auto* run = store->run(Module::cleanup);
    ModuleScreenPresenter presenter;
    presenter.setStore(store.get());
    presenter.setModule(QStringLiteral("cleanup"));
    auto words = [&] { return doneWords(presenter); };
    ASSERT_EQ(run->phase(), ModuleRun::Phase::done) << run->error().value_or("");
    EXPECT_FALSE(run->error());
    ASSERT_TRUE(run->lastRun());
    EXPECT_EQ(run->lastRun()->status, CleanupRun::Status::done);
    EXPECT_EQ(run->lastRun()->itemsRemoved, static_cast<int64_t>(ticked.size()));
    // Gone, or emptied where the scan keeps the folder.
    for (const auto& finding : ticked)
        EXPECT_TRUE(!std::filesystem::exists(finding.path) || std::filesystem::is_empty(finding.path))
            << finding.path;
    EXPECT_EQ(run->recordsWaiting(), static_cast<int64_t>(ticked.size()));
    EXPECT_NE(words().find("waits for room on the disk"), std::string::npos) << words();
    EXPECT_EQ(words().find("failed"), std::string::npos) << words();

    roomForRows = true;
    ASSERT_TRUE(waitFor([&] { return run->recordsWaiting() == 0; }, std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(words().find("waits for room"), std::string::npos) << words();
    expectRecordStored(*run, ticked);
}

// While the record waits, the run's own row waits as well behind a write the disk takes for many
// seconds (a part's batch left going on a disk another program keeps full), or finds no room: the
// done view shows without waiting for it, and the row, the rows under it and its log file are
// stored once there is room.
TEST_F(AppStoreRecordWaitsTest, TheDoneViewDoesNotWaitForTheRunsOwnRowAndARefusedOneIsStoredAfter) {
    struct Case {
        const char* row;
        bool held, refused;
    };
    diskAsTold();
    for (const auto& c :
         {Case{"held behind a slow write", true, false}, Case{"refused for room", false, true}}) {
        SCOPED_TRACE(c.row);
        scanAndWait(Module::cleanup);
        selectAll(Module::cleanup, {FindingCategory::systemJunk});
        const auto ticked = findings(Module::cleanup, FindingCategory::systemJunk);
        ASSERT_FALSE(ticked.empty());
        roomForRows = false;
        runRowHeld = c.held;
        runRowRefused = c.refused;
        cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
        auto* run = store->run(Module::cleanup);
        ASSERT_EQ(run->phase(), ModuleRun::Phase::done) << run->error().value_or("");
        ASSERT_TRUE(run->lastRun());
        EXPECT_FALSE(runRow(run->lastRun()->id)) << "the done view waited for the run's row";
        EXPECT_EQ(run->lastRun()->itemsRemoved, static_cast<int64_t>(ticked.size()));
        EXPECT_EQ(run->recordsWaiting(), static_cast<int64_t>(ticked.size()));

        runRowHeld = false;
        runRowRefused = false;
        roomForRows = true;
        ASSERT_TRUE(waitFor([&] { return run->recordsWaiting() == 0; }, std::chrono::seconds(30)));
        settle();
        expectRecordStored(*run, ticked);
        buildHome();
    }
}

// A failed part marks its own row only: the live row of another removal of the same module, newer
// and still running, is left alone.
TEST_F(AppStoreRunTest, FailedPartLeavesTheLiveRowOfAnotherRemovalAlone) {
    scanAndWait(Module::cleanup);
    selectAll(Module::cleanup, {FindingCategory::trash});
    const auto session = *store->run(Module::cleanup)->session();
    const FindingCategory other[] = {FindingCategory::systemJunk};
    CleanupRun live(session.id, other, CleanupRun::Action::clean, CleanupRun::Policy::trash);
    live.startedAt = "2999-01-01T00:00:00.000Z";
    store->db()->write({}, [&](Connection& c) {
        c.insert(live);
        c.executeScript("CREATE TRIGGER refuse_trash BEFORE UPDATE ON cleanup_run "
                        "WHEN NEW.status = 'done' AND NEW.categories = '[\"trash\"]' "
                        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    });
    cleanAndWait(Module::cleanup, {FindingCategory::trash});
    ASSERT_TRUE(store->run(Module::cleanup)->error());
    const auto stillLive = runRow(live.id);
    ASSERT_TRUE(stillLive);
    EXPECT_EQ(stillLive->status, CleanupRun::Status::running);
    EXPECT_EQ(logsOf(live.id).size(), 0u);
}

TEST_F(AppStoreRunTest, ProgressOfARunReachesTheRun) {
    scanAndWait(Module::cleanup);
    selectAll(Module::cleanup, {FindingCategory::systemJunk});
    QSignalSpy progress(store->run(Module::cleanup), &ModuleRun::cleanProgressChanged);
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
    auto* run = store->run(Module::cleanup);
    // A held event may come a quarter of a second after the run ended.
    ASSERT_TRUE(waitFor([&] { return run->cleanProgress().has_value(); }, std::chrono::seconds(5)));
    EXPECT_GE(progress.count(), 2); // cleared at the start, then at least one event
    EXPECT_FALSE(run->progressLog().empty());
    EXPECT_LE(run->progressLog().size(), ModuleRun::progressLogLimit);
}

TEST_F(AppStoreRunTest, TaskSetTicksTheMarkedUnlockedTasksAndRunsThem) {
    EXPECT_EQ(store->cocktailAvailable(), 0);
    store->runCocktail(); // before any Performance scan: nothing
    settle();
    EXPECT_TRUE(rows<CleanupRun>().empty());

    scanAndWait(Module::performance);
    // Without the helper every task of the counted four is locked, and so is every task of the
    // shipped set: nothing is ticked and nothing runs.
    EXPECT_EQ(store->cocktailAvailable(), 0);
    store->runCocktail();
    settle();
    EXPECT_EQ(phase(Module::performance), ModuleRun::Phase::results);
    EXPECT_TRUE(rows<CleanupRun>().empty());

    // A marked task the program runs itself is unlocked: it is ticked and run.
    store->db()->write({}, [](Connection& c) {
        c.execute("UPDATE maintenance_task SET in_cocktail = 1 WHERE key = 'speed_up_mail'");
    });
    store->runCocktail();
    ASSERT_TRUE(waitFor([&] { return phase(Module::performance) == ModuleRun::Phase::done; }));
    settle();
    auto ran = store->db()->read([](Connection& c) {
        return c.column<std::string>("SELECT key FROM maintenance_task WHERE last_run_at IS NOT NULL");
    });
    EXPECT_EQ(ran, std::vector<std::string>{"speed_up_mail"});

    helper->current = HelperClient::Status::enabled;
    store->refreshPermissions();
    store->startOver(Module::performance);
    scanAndWait(Module::performance);
    // Of the four counted keys, snapshots and purgeable space are not offered on this system.
    EXPECT_EQ(store->cocktailAvailable(), 2);
}

// The store's helper client talks to a helper stand-in on a socket of the test's own, which
// answers (or hangs up on) each connection as the test's script says.
class AppStoreHelperTest : public StoreFixture {
protected:
    using FakeHelper = kestrova::test::FakeHelper;
    FakeHelper::Script script;
    FakeHelper fake{[this](int fd, int number) {
        if (script)
            script(fd, number);
    }};

    void SetUp() override {
        helper = std::make_shared<StandInHelper>(fake.socket());
        helper->current = HelperClient::Status::enabled;
        buildHome();
        boot();
    }
    std::vector<CleanupLog> logsOf(const std::string& runId) {
        return rows<CleanupLog>("WHERE run_id = '" + runId + "' ORDER BY rowid");
    }
    void tick(Module module, const Finding& finding) {
        if (!finding.selected)
            store->toggleFinding(QString::fromStdString(std::string(design::AppModules::id(module))),
                                 QString::fromStdString(finding.id));
        settle();
    }
    DoneView doneView(Module module) {
        auto* run = store->run(module);
        return ModuleScreenText::done(module, run->lastRun(), run->breakdown(), run->leftItems(),
                                      home.string(), run->taskOutcomes());
    }
    static bool says(const DoneView& view, const std::string& text) {
        return std::any_of(view.stats.begin(), view.stats.end(), [&](const StatLine& line) {
            return line.primary == text || line.secondary == text;
        });
    }
};

// What the helper says of a task it ran in part, or a helper that hung up while a task ran,
// reaches the task's row and the done view through the client: the task may have run, so the
// headline never says that nothing was done.
TEST_F(AppStoreHelperTest, ATaskRunInPartOrCutShortIsPartlyDoneFromTheClientToTheHeadline) {
    struct Case {
        const char* name;
        FakeHelper::Script script;
        std::string message;
    };
    const Case cases[] = {
        {"the helper says it ran in part",
         [](int fd, int) {
             FrameReader reader(helperMaxFrameBytes);
             if (auto request = FakeHelper::read(fd, reader)) {
                 HelperReply reply;
                 reply.id = request->id;
                 reply.ok = false;
                 reply.message = "Ran a; run-parts: b exited with return code 1";
                 reply.bytes = 0;
                 reply.partly = true;
                 FakeHelper::answer(fd, reply);
             }
         },
         "Ran a; run-parts: b exited with return code 1"},
        {"the helper stops while the task runs",
         [](int fd, int) {
             FrameReader reader(helperMaxFrameBytes);
             FakeHelper::read(fd, reader);
         },
         "The helper stopped before it answered; the task may have run in part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = c.script;
        store->startOver(Module::performance);
        scanAndWait(Module::performance);
        const auto task = found(Module::performance, "task://periodic_scripts");
        ASSERT_TRUE(task);
        ASSERT_FALSE(task->locked);
        tick(Module::performance, *task);
        cleanAndWait(Module::performance, {FindingCategory::maintenanceTask});

        auto* run = store->run(Module::performance);
        ASSERT_TRUE(run->lastRun());
        const auto logs = logsOf(run->lastRun()->id);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].action, "ran");
        EXPECT_FALSE(logs[0].ok);
        EXPECT_EQ(logs[0].error, c.message);
        const auto view = doneView(Module::performance);
        EXPECT_EQ(view.headline, "Partly done. Some items were left alone.");
        EXPECT_TRUE(says(view, "Partly done: " + c.message));
        EXPECT_FALSE(says(view, "everything is where it was"));
    }
}

// A task the helper runs may take minutes. Meanwhile the running view says what the helper runs as
// administrator and that the run goes on after it, not "Starting…"; Stop does not cut root's part
// short, and the view says the run stops once the helper is done, which the task's row then shows.
TEST_F(AppStoreHelperTest, TheRunningViewSaysWhatTheHelperDoesAndThatStopWaitsForIt) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> asked = false;
    script = [&](int fd, int) {
        FrameReader reader(helperMaxFrameBytes);
        auto request = FakeHelper::read(fd, reader);
        if (!request)
            return;
        asked = true;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        HelperReply reply;
        reply.id = request->id;
        reply.ok = true;
        reply.message = "Maintenance scripts ran";
        reply.bytes = 0;
        FakeHelper::answer(fd, reply);
    };
    struct Release {
        std::function<void()> now;
        ~Release() { now(); }
    } releaseAtEnd{[&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    }};
    scanAndWait(Module::performance);
    const auto task = found(Module::performance, "task://periodic_scripts");
    ASSERT_TRUE(task);
    tick(Module::performance, *task);
    ModuleScreenPresenter presenter;
    presenter.setStore(store.get());
    presenter.setModule("performance");

    store->clean(Module::performance, {FindingCategory::maintenanceTask});
    ASSERT_TRUE(waitFor([&] { return asked && presenter.progressBusy(); }));
    EXPECT_EQ(presenter.runNote().toStdString(),
              "The helper is running \u201CRun maintenance scripts\u201D as "
              "administrator; the run goes on once it is done.");
    const auto rows = presenter.progressRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().toMap().value("status").toString(), "running");
    EXPECT_EQ(rows.front().toMap().value("name").toString(), "Run maintenance scripts");

    presenter.stopRun();
    EXPECT_EQ(
        presenter.runNote().toStdString(),
        "Stopping once the helper is done running \u201CRun maintenance scripts\u201D as administrator.");
    QTest::qWait(100);
    EXPECT_EQ(phase(Module::performance), ModuleRun::Phase::running);
    releaseAtEnd.now();
    ASSERT_TRUE(waitFor([&] { return phase(Module::performance) != ModuleRun::Phase::running; }));
    settle();
    auto* run = store->run(Module::performance);
    ASSERT_TRUE(run->lastRun());
    EXPECT_EQ(run->lastRun()->status, CleanupRun::Status::cancelled);
    const auto logs = logsOf(run->lastRun()->id);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].action, "ran");
    EXPECT_TRUE(logs[0].ok);
}

// A helper that hangs up half-way through a system cache leaves a record of what went: the row
// says how much (in part, for good), the finding keeps the size of what is left, and the done view
// splits what went to the Trash from what the helper deleted for good.
TEST_F(AppStoreHelperTest, AHelperThatStopsMidRemovalLeavesARecordOfWhatWent) {
    for (auto name : {"a", "b", "c"})
        dir.write(std::string("home/var/cache/big/") + name, std::string(20000, 'b'));
    const auto big = home / "var/cache/big";
    int64_t went = 0;
    script = [&](int fd, int) {
        FrameReader reader(helperMaxFrameBytes);
        if (!FakeHelper::read(fd, reader))
            return;
        for (auto name : {"a", "b"}) {
            went += static_cast<int64_t>(DirectoryWalker::size((big / name).string()).bytes);
            std::filesystem::remove(big / name);
        }
    };
    helper->removeThroughSocket = true;
    scanAndWait(Module::cleanup);
    std::optional<Finding> system;
    for (const auto& finding : findings(Module::cleanup, FindingCategory::systemJunk))
        if (finding.path == big.string())
            system = finding;
    ASSERT_TRUE(system);
    ASSERT_TRUE(system->needsHelper);
    ASSERT_FALSE(system->locked);
    tick(Module::cleanup, *system);
    store->setAll(Module::cleanup, FindingCategory::systemJunk, true);
    settle();
    ASSERT_EQ(store->cleanupPolicy(), CleanupRun::Policy::trash);
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});

    auto* run = store->run(Module::cleanup);
    ASSERT_TRUE(run->lastRun());
    const auto& last = *run->lastRun();
    int64_t trashed = 0, trashedItems = 0;
    std::optional<CleanupLog> row;
    for (const auto& log : logsOf(last.id)) {
        if (log.path == big.string())
            row = log;
        else if (log.action == "trashed" && log.ok) {
            trashed += log.bytes;
            ++trashedItems;
        }
    }
    ASSERT_TRUE(row);
    ASSERT_GT(went, 0);
    // A system cache folder stays and is emptied; what went of it is gone for good.
    EXPECT_EQ(row->action, "emptied");
    EXPECT_FALSE(row->ok);
    EXPECT_EQ(row->bytes, went);
    EXPECT_EQ(row->error, "The helper stopped before it answered: " + Format::bytes(went) + " went");
    EXPECT_TRUE(row->viaHelper);
    ASSERT_GT(trashedItems, 0);
    EXPECT_EQ(last.bytesFreed, trashed + went);

    std::optional<Finding> left;
    for (const auto& finding : findings(Module::cleanup, FindingCategory::systemJunk))
        if (finding.path == big.string())
            left = finding;
    ASSERT_TRUE(left);
    EXPECT_EQ(left->bytes, system->bytes - went);

    const auto view = doneView(Module::cleanup);
    EXPECT_EQ(view.headline, "Partly done. Some items were left alone.");
    ASSERT_GE(view.stats.size(), 2u);
    EXPECT_EQ(view.stats[0].primary, Format::bytes(trashed) + " moved to the Trash");
    EXPECT_EQ(view.stats[1].primary, Format::bytes(went) + " deleted for good");
    EXPECT_EQ(view.stats[1].secondary,
              "1 items in part the Trash can't take back: system items and the Trash's own");
    EXPECT_TRUE(
        says(view, "Partly done: The helper stopped before it answered: " + Format::bytes(went) + " went"));
}

// An item whose removal takes a while is named as under way from its start, not after it: a folder
// of many files may take minutes, through which the view said "Starting…" and named nothing.
TEST_F(AppStoreHelperTest, TheRunningViewNamesTheItemWhoseRemovalIsUnderWay) {
    kestrova::test::StopAtSecondFolder item(home / ".cache/HugeApp", 100);
    defaults.set(UserDefaults::cleanupPolicyTrashKey, false);
    scanAndWait(Module::cleanup);
    auto cache = found(Module::cleanup, item.folder().string());
    ASSERT_TRUE(cache);
    store->setAll(Module::cleanup, FindingCategory::systemJunk, false);
    settle();
    store->toggleFinding(QString::fromStdString(std::string(design::AppModules::id(Module::cleanup))),
                         QString::fromStdString(cache->id));
    settle();
    ModuleScreenPresenter presenter;
    presenter.setStore(store.get());
    presenter.setModule("cleanup");
    std::atomic<bool> named = false;
    QObject::connect(&presenter, &ModuleScreenPresenter::progressChanged, [&] {
        const auto rows = presenter.progressRows();
        if (!rows.empty() && rows.front().toMap().value("status").toString() == "running" &&
            rows.front().toMap().value("name").toString() == "~/.cache/HugeApp")
            named = true;
    });
    // The removal waits half-way through the folder until the view names it (well past the
    // quarter of a second the view's updates are held for), or two seconds.
    item.arm([&] {
        for (int i = 0; i < 100 && !named; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    if (!item.holding())
        GTEST_SKIP() << "open permission events are not allowed here: " << item.refusal();
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
    EXPECT_TRUE(named);
}

// Stop pressed while the program empties a cache folder of many files ends the removal between two
// files, not once the folder is empty: the view says the run stopped and the item was done in part,
// and the results (what Review Remaining shows) still offer the item with what is left of it.
TEST_F(AppStoreHelperTest, StopWhileAFolderIsEmptiedEndsItBetweenTwoFilesAndOffersWhatIsLeft) {
    kestrova::test::StopAtSecondFolder item(home / ".cache/HugeApp", 1000);
    defaults.set(UserDefaults::cleanupPolicyTrashKey, false);
    scanAndWait(Module::cleanup);
    auto cache = found(Module::cleanup, item.folder().string());
    ASSERT_TRUE(cache);
    const int64_t scanned = cache->bytes;
    store->setAll(Module::cleanup, FindingCategory::systemJunk, false);
    settle();
    store->toggleFinding(QString::fromStdString(std::string(design::AppModules::id(Module::cleanup))),
                         QString::fromStdString(cache->id));
    settle();
    item.arm([&] {
        QMetaObject::invokeMethod(
            store.get(), [&] { store->cancelClean(Module::cleanup); }, Qt::BlockingQueuedConnection);
    });
    if (!item.holding())
        GTEST_SKIP() << "open permission events are not allowed here: " << item.refusal();
    cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});

    const int64_t left = DirectoryWalker::size(item.folder().string()).bytes;
    EXPECT_GE(left, 1000 * 4096) << "the second folder stays whole";
    auto* run = store->run(Module::cleanup);
    EXPECT_EQ(run->phase(), ModuleRun::Phase::done);
    ASSERT_TRUE(run->lastRun());
    EXPECT_EQ(run->lastRun()->status, CleanupRun::Status::cancelled);
    EXPECT_EQ(run->lastRun()->bytesFreed, scanned - left);
    EXPECT_GE(run->lastRun()->bytesFreed, 1000 * 4096) << "the first folder went whole";
    const auto view = doneView(Module::cleanup);
    EXPECT_EQ(view.headline, "Stopped");
    EXPECT_TRUE(says(view, std::string("Partly done: ") + RemovalTarget::stoppedText));
    auto offered = found(Module::cleanup, item.folder().string());
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->bytes, left);
    EXPECT_TRUE(offered->selected);
}

} // namespace
} // namespace kestrova::app::test
