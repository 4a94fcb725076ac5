/*
 * Checks how startup items and maintenance tasks become findings and groups in the database. The
 * fixture sets up launch folders below a temporary directory and an in-memory database, and hands
 * both to a scanner. A test writes files or table rows, calls scan(), then reads the results back
 * through groups() and findings(). The fields folders and offered are read at each scan() call, so
 * a test has to change them before it. Tests about order and links call launchItems() directly,
 * without the database.
 */
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "startup/PerformanceScanner.h"
#include "files/SafetyRules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

using namespace kestrova;

namespace {

class PerformanceScannerTest : public testing::Test {
protected:
    // Members are built in the order they are declared, and folders takes its paths from dir, so
    // dir has to stay above it.
    test::TempDir dir{"launch"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::performance, std::nullopt, true};
    using Manager = PerformanceScanner::Manager;
    // Items from a folder marked true become login items, those from the others background items.
    // The order matters too: it settles which of two equal labels comes first.
    std::vector<PerformanceScanner::LaunchFolder> folders{
        {(dir / "user/autostart").string(), true, ".desktop", Manager::none},
        {(dir / "user/systemd/user").string(), true, ".service", Manager::user},
        {(dir / "etc/xdg/autostart").string(), false, ".desktop", Manager::none},
        {(dir / "etc/systemd/system").string(), false, ".service", Manager::system}};
    std::vector<std::string> progress;
    // Every task offered, none held back by the system, unless a test says otherwise.
    TaskAvailability offered{true, true, {"/home/u/.thunderbird/p"}};

    // The bin folder serves as the search path for bare program names, so the results don't depend
    // on what the machine has installed.
    PerformanceScanner::Places places() const {
        return {(dir / "home").string(), folders, (dir / "bin").string(), offered};
    }
    static std::string entry(const std::string& keys) { return "[Desktop Entry]\nType=Application\n" + keys; }
    static std::string unit(const std::string& execStart) {
        return "[Unit]\nDescription=x\n[Service]\nExecStart=" + execStart + "\n";
    }

    // Writes the session row that the scan's results are filed under. A test that swaps db for a
    // new in-memory database has to call this again, because the new one starts without that row.
    void SetUp() override {
        db->writeEvenIfCancelled([&](Connection& c) { c.insert(session); });
    }

    // A new database already holds six tasks, so a test that expects an empty task group has to
    // empty the table first.
    void clearTasks() {
        db->writeEvenIfCancelled([](Connection& c) { c.execute("DELETE FROM maintenance_task"); });
    }

    // The default stop token has no source behind it, so it can't ask for a stop. Labels are added
    // to progress, which isn't emptied between scans.
    void scan(bool helperEnabled, std::set<FindingCategory> excluded = {}, std::stop_token stop = {}) {
        PerformanceScanner(db, places())
            .scan(stop, session, helperEnabled, excluded,
                  [&](const std::string& label) { progress.push_back(label); });
    }

    std::vector<FindingGroup> groups() {
        return db->read([&](Connection& c) {
            return c.fetchAll<FindingGroup>("WHERE session_id = ? ORDER BY sort_order", session.id);
        });
    }
    // In the order they were made (insertion order).
    std::vector<Finding> findings(FindingCategory category) {
        return db->read([&](Connection& c) {
            return c.fetchAll<Finding>("WHERE session_id = ? AND category = ? ORDER BY rowid", session.id,
                                       category);
        });
    }
};

} // namespace

TEST_F(PerformanceScannerTest, WritesAllThreeGroupsEvenWhenEmpty) {
    clearTasks();
    // No launch folder has been created by now, so this also covers folders that don't exist: they
    // give empty groups, not an error.
    scan(false);
    auto written = groups();
    ASSERT_EQ(written.size(), 3u);
    const std::pair<const char*, FindingCategory> expected[] = {
        {"Login Items", FindingCategory::loginItem},
        {"Background Items", FindingCategory::backgroundItem},
        {"Maintenance Tasks", FindingCategory::maintenanceTask}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(written[i].name, expected[i].first);
        EXPECT_EQ(written[i].category, expected[i].second);
        EXPECT_EQ(written[i].sortOrder, static_cast<int64_t>(i));
        EXPECT_EQ(written[i].itemCount, 0);
        EXPECT_EQ(written[i].totalBytes, 0);
    }
}

TEST_F(PerformanceScannerTest, ListsUserAndSystemItemsSortedWithTheirFacts) {
    clearTasks();
    auto tool = dir.write("bin/found-tool", "#!/bin/sh\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // Exec holds an argument and a field code, but the finding keeps just the program, found-tool.
    // Hidden=true is what makes the entry disabled.
    dir.write("user/autostart/b.desktop", entry("Name=beta\nExec=found-tool --tray %U\nHidden=true\n"));
    dir.write("user/autostart/gone.desktop", entry("Name=Delta\nExec=no-such-tool\n"));
    // The leading dash is systemd's mark for a command whose failure is ignored. It is no part of
    // the path, so the program is expected as the plain path of missing-tool, without the dash and
    // without -x.
    dir.write("user/systemd/user/sync.service", unit("-" + (dir / "missing-tool").string() + " -x"));
    dir.mkdir("user/systemd/user/default.target.wants");
    // This link is what makes the user's unit count as enabled, so sync is expected with disabled
    // set to false.
    std::filesystem::create_symlink(dir / "user/systemd/user/sync.service",
                                    dir / "user/systemd/user/default.target.wants/sync.service");
    dir.write("etc/xdg/autostart/a.desktop", entry("Name=Alpha\nExec=/bin/sh -c true\n"));
    dir.write("etc/systemd/system/gamma.service", unit("/bin/sh"));
    // A file without any command is still listed: its program is empty, and it is reported as
    // disabled but not as broken.
    dir.write("etc/systemd/system/broken.service", "this is no unit");
    // What the scan never lists: other suffixes, nested folders, and links in the administrator's
    // folders (those systemctl makes, or ones to a packaged unit).
    dir.write("etc/systemd/system/Upper.SERVICE", unit("/bin/sh"));
    dir.write("etc/systemd/system/old.service.bak", unit("/bin/sh"));
    dir.write("etc/systemd/system/sub/nested.service", unit("/bin/sh"));
    dir.write("elsewhere/packaged.service", unit("/bin/sh"));
    std::filesystem::create_symlink(dir / "elsewhere/packaged.service",
                                    dir / "etc/systemd/system/linked.service");
    std::filesystem::create_symlink(dir / "etc/systemd/system/gamma.service",
                                    dir / "etc/xdg/autostart/alias.desktop");

    // The same files are scanned without and with the helper. Each pass gets a new database and an
    // empty progress list, since the session keeps its id and the rows of the first pass would
    // otherwise be read again.
    for (bool helperEnabled : {false, true}) {
        SCOPED_TRACE(helperEnabled);
        db = AppDatabase::inMemory();
        SetUp();
        clearTasks();
        progress.clear();
        scan(helperEnabled);
        // Labels are sorted across all folders and without regard to case: beta comes before
        // Delta, though in byte order the capitals would come first. Units take their label from
        // the file name, not from their Description.
        EXPECT_EQ(progress, (std::vector<std::string>{"Alpha", "beta", "broken", "Delta", "gamma", "sync"}));

        auto login = findings(FindingCategory::loginItem);
        ASSERT_EQ(login.size(), 3u);
        EXPECT_EQ(login[0].path, (dir / "user/autostart/b.desktop").string());
        EXPECT_EQ(login[0].displayName, "beta");
        EXPECT_EQ(login[0].kind, "plist");
        EXPECT_FALSE(login[0].locked);
        EXPECT_FALSE(login[0].needsHelper);
        EXPECT_FALSE(login[0].selected);
        EXPECT_TRUE(login[0].inode.has_value());
        EXPECT_TRUE(login[0].mtime.has_value());
        // A bare name found on the search path is present; one found nowhere is broken.
        EXPECT_EQ(login[0].metadata,
                  R"({"program":"found-tool","disabled":true,"broken":false,"reason":""})");
        EXPECT_EQ(login[1].metadata,
                  R"({"program":"no-such-tool","disabled":false,"broken":true,"reason":""})");
        EXPECT_EQ(login[2].displayName, "sync");
        EXPECT_EQ(login[2].metadata, R"({"program":")" + (dir / "missing-tool").string() +
                                         R"(","disabled":false,"broken":true,"reason":""})");

        auto background = findings(FindingCategory::backgroundItem);
        ASSERT_EQ(background.size(), 3u);
        const std::string reason = helperEnabled ? "" : PerformanceScanner::helperReason;
        EXPECT_EQ(background[0].displayName, "Alpha");
        EXPECT_EQ(background[0].metadata,
                  R"({"program":"/bin/sh","disabled":false,"broken":false,"reason":")" + reason + "\"}");
        EXPECT_EQ(background[1].displayName, "broken");
        EXPECT_EQ(background[1].metadata,
                  R"({"program":"","disabled":true,"broken":false,"reason":")" + reason + "\"}");
        EXPECT_EQ(background[2].displayName, "gamma");
        // Needing the helper follows from the folder the item lies in and stays true in both
        // passes; only the lock depends on whether the helper is enabled.
        for (const auto& f : background) {
            EXPECT_EQ(f.locked, !helperEnabled);
            EXPECT_TRUE(f.needsHelper);
            EXPECT_FALSE(f.selected);
            EXPECT_EQ(f.selectionReason, Finding::SelectionReason::none);
        }
        auto written = groups();
        EXPECT_EQ(written[0].itemCount, 3);
        EXPECT_EQ(written[1].itemCount, 3);
    }
}

// systemd reads the user's units from $XDG_CONFIG_HOME and $XDG_DATA_HOME, and every user's from
// /etc/systemd/user; `systemctl --user enable` links each of them from the configuration folder,
// wherever the unit itself lies. Every one is listed, enabled or not by those links.
TEST_F(PerformanceScannerTest, ListsAUnitInEachOfTheUsersUnitFolders) {
    clearTasks();
    struct Variables {
        std::vector<std::pair<const char*, std::optional<std::string>>> saved;
        void set(const char* name, const std::string& value) {
            const char* before = std::getenv(name);
            saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(name, value.c_str(), 1);
        }
        // Restoring in a destructor also covers the early return of a failed ASSERT_EQ, so later
        // tests in this process see the old environment. A variable that wasn't set before is
        // unset again, not left empty.
        ~Variables() {
            for (const auto& [name, value] : saved)
                value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
    } variables;
    // Not where HOME alone would put them.
    variables.set("XDG_CONFIG_HOME", (dir / "conf").string());
    variables.set("XDG_DATA_HOME", (dir / "data").string());
    // The folders are worked out from the environment, so both variables have to be set before
    // this call.
    folders = PerformanceScanner::launchFoldersFor(std::nullopt);
    // Drops the machine's own administrator folders, so that the scan reads only what the test
    // creates.
    std::erase_if(folders, [](const auto& folder) { return !folder.isUser; });
    std::vector<std::string> userFolders;
    for (const auto& folder : folders)
        userFolders.push_back(folder.path);
    EXPECT_EQ(userFolders, (std::vector<std::string>{(dir / "conf/autostart").string(),
                                                     (dir / "conf/systemd/user").string(),
                                                     (dir / "data/systemd/user").string()}));
    // The administrator's folder that every user's manager reads, here below the test's folder.
    folders.push_back({(dir / "etc/systemd/user").string(), false, ".service", Manager::user});

    const auto config = dir.write("conf/systemd/user/config-agent.service", unit("/usr/bin/true"));
    const auto data = dir.write("data/systemd/user/data-agent.service", unit("/dev/shm/agent"));
    // This is the one unit that gets no link below, and so the only one expected with disabled set
    // to true.
    dir.write("data/systemd/user/idle.service", unit("/usr/bin/true"));
    const auto everyone = dir.write("etc/systemd/user/tray.service", unit("/usr/bin/true"));
    const auto wants = dir.mkdir("conf/systemd/user/default.target.wants");
    // All links go into the configuration folder, though two of the units lie elsewhere. A scan
    // that looked for links only beside the unit would report data-agent and tray as disabled.
    for (const auto& unitFile : {config, data, everyone})
        std::filesystem::create_symlink(unitFile, wants / unitFile.filename());
    scan(false);

    auto login = findings(FindingCategory::loginItem);
    ASSERT_EQ(login.size(), 3u);
    EXPECT_EQ(login[0].path, config.string());
    EXPECT_EQ(login[0].metadata,
              R"({"program":"/usr/bin/true","disabled":false,"broken":false,"reason":""})");
    EXPECT_EQ(login[1].path, data.string());
    EXPECT_EQ(login[1].displayName, "data-agent");
    EXPECT_EQ(login[1].metadata,
              R"({"program":"/dev/shm/agent","disabled":false,"broken":true,"reason":""})");
    EXPECT_EQ(login[2].path, (dir / "data/systemd/user/idle.service").string());
    EXPECT_EQ(login[2].metadata, R"({"program":"/usr/bin/true","disabled":true,"broken":false,"reason":""})");
    auto background = findings(FindingCategory::backgroundItem);
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(background[0].path, everyone.string());
    // The helper is off in this scan, so the metadata also carries a reason; only the disabled
    // part is of interest here.
    EXPECT_NE(background[0].metadata.find(R"("disabled":false)"), std::string::npos)
        << background[0].metadata;
}

TEST_F(PerformanceScannerTest, TheUsersAutostartEntryMayBeALinkToAnEntry) {
    dir.write("share/applications/tool.desktop", entry("Name=Linked\nExec=/bin/true\n"));
    dir.mkdir("user/autostart");
    std::filesystem::create_symlink(dir / "share/applications/tool.desktop",
                                    dir / "user/autostart/tool.desktop");
    // A link without a target gives no item, and it doesn't keep the other entries from being
    // listed.
    std::filesystem::create_symlink(dir / "share/applications/absent.desktop",
                                    dir / "user/autostart/dangling.desktop");
    auto items = PerformanceScanner::launchItems(folders, "/home/u");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Linked");
    EXPECT_TRUE(items[0].isUser);
}

// The files are written in the reverse of the folder order, so the order of creation can't give
// the expected result by chance. The labels same and SAME count as equal, and the user's folder
// stands first; a comparison by case would put SAME ahead.
TEST_F(PerformanceScannerTest, LabelsEqualButForCaseKeepFolderOrder) {
    dir.write("etc/systemd/system/z.service", unit("/bin/true"));
    dir.write("etc/xdg/autostart/z.desktop", entry("Name=SAME\n"));
    dir.write("user/autostart/y.desktop", entry("Name=same\n"));
    auto items = PerformanceScanner::launchItems(folders, "/home/u");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].isUser);
    EXPECT_EQ(items[1].label, "SAME");
    EXPECT_EQ(items[2].label, "z");
}

TEST_F(PerformanceScannerTest, TasksComeFromTheTableWithLocksAndTexts) {
    // No texts are known for custom_job, so its key serves as its name and its description stays
    // empty. Together with the six tasks of a new database it makes seven.
    db->writeEvenIfCancelled([](Connection& c) {
        c.execute("INSERT INTO maintenance_task (key, needs_helper, in_cocktail, updated_at) "
                  "VALUES ('custom_job', 0, 0, '2026-01-01T00:00:00Z')");
    });
    scan(false);
    auto tasks = findings(FindingCategory::maintenanceTask);
    ASSERT_EQ(tasks.size(), 7u);
    EXPECT_EQ(tasks[0].path, "task://flush_dns");
    EXPECT_EQ(tasks[0].displayName, "Flush DNS cache");
    EXPECT_EQ(tasks[0].kind, "task");
    EXPECT_TRUE(tasks[0].locked);
    EXPECT_TRUE(tasks[0].needsHelper);
    EXPECT_EQ(
        tasks[0].metadata,
        R"({"description":"Clears the lookups systemd-resolved keeps so sites resolve fresh.","reason":")" +
            std::string(PerformanceScanner::helperReason) + "\"}");
    EXPECT_EQ(tasks[5].path, "task://speed_up_mail");
    EXPECT_EQ(tasks[5].displayName, "Rebuild Thunderbird's search index");
    EXPECT_FALSE(tasks[5].locked);
    EXPECT_FALSE(tasks[5].needsHelper);
    EXPECT_EQ(tasks[6].displayName, "custom_job");
    EXPECT_EQ(tasks[6].metadata, R"({"description":"","reason":""})");
    EXPECT_EQ(groups()[2].itemCount, 7);

    // With the helper enabled and every task offered, nothing is left that could lock a task.
    db = AppDatabase::inMemory();
    SetUp();
    scan(true);
    for (const auto& task : findings(FindingCategory::maintenanceTask))
        EXPECT_FALSE(task.locked) << task.path;
}

TEST_F(PerformanceScannerTest, OnlyTasksThisMachineCanRunAreListedAndTheSystemsLockComesFirst) {
    // A database from before the tasks without a counterpart were dropped still names them.
    db->writeEvenIfCancelled([](Connection& c) {
        c.execute(
            "INSERT INTO maintenance_task (key, needs_helper, in_cocktail, updated_at) VALUES "
            "('thin_snapshots', 1, 1, '2026-01-01T00:00:00Z'), ('purgeable', 1, 1, '2026-01-01T00:00:00Z')");
    });
    // The three values in tasks act on different rows: the first decides whether the system locks
    // flush_dns, the second whether reindex_spotlight is listed, and the third, when empty, takes
    // speed_up_mail off the list.
    struct Case {
        const char* name;
        TaskAvailability tasks;
        bool helperEnabled;
        std::vector<std::string> listed;
        std::string flushReason;
    } cases[] = {
        {"everything there, resolved not running",
         {false, true, {"p"}},
         true,
         {"flush_dns", "reindex_spotlight", "free_ram", "repair_permissions", "periodic_scripts",
          "speed_up_mail"},
         TaskAvailability::resolvedNotRunningText},
        {"no locate database, no Thunderbird profile",
         {true, false, {}},
         true,
         {"flush_dns", "free_ram", "repair_permissions", "periodic_scripts"},
         ""},
        {"without the helper the system's reason still comes first",
         {false, false, {}},
         false,
         {"flush_dns", "free_ram", "repair_permissions", "periodic_scripts"},
         TaskAvailability::resolvedNotRunningText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offered = c.tasks;
        // All cases share one database and one session, so the findings of the case before have to
        // go; otherwise they would be collected again.
        db->writeEvenIfCancelled([&](Connection& conn) { conn.execute("DELETE FROM finding"); });
        scan(c.helperEnabled);
        std::vector<std::string> listed;
        for (const auto& task : findings(FindingCategory::maintenanceTask)) {
            listed.push_back(task.path.substr(7));
            if (task.path == "task://flush_dns") {
                // Either cause is enough to lock the task. In the third case both apply, and the
                // reason shown has to be the system's, not the helper's.
                EXPECT_EQ(task.locked, !c.flushReason.empty() || !c.helperEnabled);
                EXPECT_NE(task.metadata.find("\"reason\":\"" +
                                             (c.flushReason.empty() ? std::string() : c.flushReason) + "\""),
                          std::string::npos)
                    << task.metadata;
            }
        }
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(PerformanceScannerTest, ExcludedCategoriesLeaveTheirGroupsEmpty) {
    dir.write("user/autostart/u.desktop", entry("Exec=/bin/true\n"));
    dir.write("etc/systemd/system/s.service", unit("/bin/true"));
    // The login entry exists and the tasks are still in the table, so their counts of 0 come from
    // the exclusion and not from a lack of input. An excluded item isn't reported as progress
    // either, which leaves only s.
    scan(true, {FindingCategory::loginItem, FindingCategory::maintenanceTask});
    auto written = groups();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].itemCount, 0);
    EXPECT_EQ(written[1].itemCount, 1);
    EXPECT_EQ(written[2].itemCount, 0);
    EXPECT_EQ(progress, std::vector<std::string>{"s"});
}

TEST_F(PerformanceScannerTest, IgnoredAndProtectedItemsAreNotListed) {
    dir.write("user/autostart/u.desktop", entry("Exec=/bin/true\n"));
    dir.write("etc/systemd/system/s.service", unit("/bin/true"));
    // The rule names the folder and not the unit, and still has to cover the s.service inside it.
    db->writeEvenIfCancelled([&](Connection& c) {
        c.insert(IgnoreRule("other", "path", (dir / "etc/systemd/system").string(), "results"));
    });
    // The user's mail store is a protected path: nothing in it is offered, even as a startup folder.
    const std::filesystem::path keys = SafetyRules::home() + "/Library/Mail";
    std::filesystem::create_directories(keys);
    std::ofstream(keys / "m.desktop") << entry("Exec=/bin/true\n");
    folders.push_back({keys.string(), true, ".desktop"});
    scan(false);
    // This file lies below the home folder that SafetyRules reports and not in dir, so the test
    // deletes it itself, before the checks.
    std::filesystem::remove(keys / "m.desktop");
    // The tasks are neither cleared nor excluded here, yet progress holds only u: the callback
    // gets the labels of launch items, not those of tasks.
    EXPECT_EQ(progress, std::vector<std::string>{"u"});
    EXPECT_EQ(findings(FindingCategory::backgroundItem).size(), 0u);
    EXPECT_EQ(findings(FindingCategory::loginItem).size(), 1u);
}

TEST_F(PerformanceScannerTest, AStopLeavesNothingOfTheScan) {
    dir.write("user/autostart/u.desktop", entry("Exec=/bin/true\n"));
    dir.write("user/autostart/v.desktop", entry("Exec=/bin/true\n"));
    // The stop is asked for from inside the progress callback, at the first label, while the
    // second entry and the tasks are still to come. The scan has to end by throwing Cancelled, and
    // not even a partly filled group may stay in the database.
    std::stop_source stop;
    PerformanceScanner scanner(db, places());
    EXPECT_THROW(
        scanner.scan(stop.get_token(), session, false, {}, [&](const std::string&) { stop.request_stop(); }),
        Cancelled);
    EXPECT_TRUE(groups().empty());
}

// The administrator's folders lie below /etc, which the deny list protects from removal: their
// items are still listed (read here from this machine's own folders, which the test only reads).
TEST(PerformanceScannerSystemTest, TheAdministratorsFoldersBelowEtcAreListed) {
    std::vector<PerformanceScanner::LaunchFolder> system;
    for (auto& folder : PerformanceScanner::launchFolders("/nonexistent", "/nonexistent"))
        if (!folder.isUser)
            system.push_back(folder);
    // The expected paths are gathered from the directories themselves, so the scanner's list is
    // compared with one made independently of it. Sets are used because only the paths matter
    // here, not their order.
    std::set<std::string> expected;
    for (const auto& folder : system) {
        // With an error code passed in, a folder that this machine doesn't have gives an empty
        // range instead of an exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path, error)) {
            const auto name = entry.path().filename().string();
            // A regular-file check follows links, so links need a check of their own. The length
            // check leaves out a file whose whole name is the suffix, such as .service.
            if (entry.is_regular_file() && !entry.is_symlink() && name.size() > folder.suffix.size() &&
                name.ends_with(folder.suffix) && !name.starts_with("com.vellorquadin.quorvanel.helper"))
                expected.insert(entry.path().string());
        }
    }
    std::set<std::string> listed;
    for (const auto& item : PerformanceScanner::launchItems(system, "/root"))
        listed.insert(item.path);
    EXPECT_EQ(listed, expected);
}

TEST(PerformanceScannerSystemTest, KeptOutAreTheHelpersOwnUnitsAndTheUsersProtectedPaths) {
    const std::string home = SafetyRules::home();
    // The same path can go either way: /etc/xdg/autostart/applet.desktop is listed as the
    // administrator's item but kept out as the user's. The helper's own files are kept out for
    // both.
    const struct {
        bool isUser;
        std::string path;
        bool keptOut;
    } cases[] = {
        {false, "/etc/systemd/system/backup.service", false},
        {false, "/etc/xdg/autostart/applet.desktop", false},
        {false, "/etc/systemd/system/com.vellorquadin.quorvanel.helper.service", true},
        {true, home + "/.config/autostart/com.vellorquadin.quorvanel.helper.desktop", true},
        {true, home + "/.config/autostart/applet.desktop", false},
        {true, home + "/Library/Mail/applet.desktop", true},
        {true, "/etc/xdg/autostart/applet.desktop", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PerformanceScanner::keptOut(c.isUser, c.path), c.keptOut) << c.path;
}
