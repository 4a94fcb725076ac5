#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "startup/PerformanceScanner.h"
#include "files/SafetyRules.h"
#include "support/TempDir.h"
#include "support/XmlPlist.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrova;

namespace {

class PerformanceScannerTest : public testing::Test {
protected:
    test::TempDir dir{"launch"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::performance, std::nullopt, true};
    std::vector<PerformanceScanner::LaunchFolder> folders{{(dir / "user/LaunchAgents").string(), true},
                                                          {(dir / "sys/LaunchAgents").string(), false},
                                                          {(dir / "sys/LaunchDaemons").string(), false}};
    std::vector<std::string> progress;

    void SetUp() override {
        db->writeEvenIfCancelled([&](Connection& c) { c.insert(session); });
    }

    void clearTasks() {
        db->writeEvenIfCancelled([](Connection& c) { c.execute("DELETE FROM maintenance_task"); });
    }

    void scan(bool helperEnabled, std::set<FindingCategory> excluded = {}, std::stop_token stop = {}) {
        PerformanceScanner(db, folders)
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
    dir.write("user/LaunchAgents/b.plist", test::xmlPlist("<key>Label</key><string>beta</string>"
                                                          "<key>Program</key><string>/bin/sh</string>"
                                                          "<key>Disabled</key><true/>"));
    dir.write("sys/LaunchAgents/a.plist",
              test::xmlPlist("<key>Label</key><string>Alpha</string><key>ProgramArguments</key>"
                             "<array><string>" +
                             (dir / "missing-tool").string() + "</string><string>-x</string></array>"));
    dir.write("sys/LaunchDaemons/g.plist", test::xmlPlist("<key>Label</key><string>gamma</string>"));
    dir.write("sys/LaunchDaemons/broken.plist", "this is no property list");
    dir.write("sys/LaunchDaemons/Upper.PLIST", test::xmlPlist(""));
    dir.write("sys/LaunchDaemons/old.plist.bak", test::xmlPlist(""));
    dir.write("user/LaunchAgents/sub/nested.plist", test::xmlPlist(""));

    for (bool helperEnabled : {false, true}) {
        SCOPED_TRACE(helperEnabled);
        db = AppDatabase::inMemory();
        SetUp();
        clearTasks();
        progress.clear();
        scan(helperEnabled);
        EXPECT_EQ(progress, (std::vector<std::string>{"Alpha", "beta", "broken", "gamma"}));

        auto login = findings(FindingCategory::loginItem);
        ASSERT_EQ(login.size(), 1u);
        EXPECT_EQ(login[0].path, (dir / "user/LaunchAgents/b.plist").string());
        EXPECT_EQ(login[0].displayName, "beta");
        EXPECT_EQ(login[0].kind, "plist");
        EXPECT_FALSE(login[0].locked);
        EXPECT_FALSE(login[0].needsHelper);
        EXPECT_FALSE(login[0].selected);
        EXPECT_TRUE(login[0].inode.has_value());
        EXPECT_TRUE(login[0].mtime.has_value());
        EXPECT_EQ(login[0].metadata, R"({"program":"/bin/sh","disabled":true,"broken":false,"reason":""})");

        auto background = findings(FindingCategory::backgroundItem);
        ASSERT_EQ(background.size(), 3u);
        const std::string reason = helperEnabled ? "" : PerformanceScanner::helperReason;
        EXPECT_EQ(background[0].displayName, "Alpha");
        EXPECT_EQ(background[0].metadata, R"({"program":")" + (dir / "missing-tool").string() +
                                              R"(","disabled":false,"broken":true,"reason":")" + reason +
                                              "\"}");
        EXPECT_EQ(background[1].displayName, "broken");
        EXPECT_EQ(background[1].metadata,
                  R"({"program":"","disabled":false,"broken":false,"reason":")" + reason + "\"}");
        EXPECT_EQ(background[2].displayName, "gamma");
        for (const auto& f : background) {
            EXPECT_EQ(f.locked, !helperEnabled);
            EXPECT_TRUE(f.needsHelper);
            EXPECT_FALSE(f.selected);
            EXPECT_EQ(f.selectionReason, Finding::SelectionReason::none);
        }
        auto written = groups();
        EXPECT_EQ(written[0].itemCount, 1);
        EXPECT_EQ(written[1].itemCount, 3);
    }
}

TEST_F(PerformanceScannerTest, LabelsEqualButForCaseKeepFolderOrder) {
    dir.write("sys/LaunchDaemons/z.plist", test::xmlPlist("<key>Label</key><string>SAME</string>"));
    dir.write("user/LaunchAgents/y.plist", test::xmlPlist("<key>Label</key><string>same</string>"));
    auto items = PerformanceScanner::launchItems(folders);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].isUser);
    EXPECT_FALSE(items[1].isUser);
}

TEST_F(PerformanceScannerTest, TasksComeFromTheTableWithLocksAndTexts) {
    db->writeEvenIfCancelled([](Connection& c) {
        c.execute("INSERT INTO maintenance_task (key, needs_helper, in_cocktail, updated_at) "
                  "VALUES ('custom_job', 0, 0, '2026-01-01T00:00:00Z')");
    });
    scan(false);
    auto tasks = findings(FindingCategory::maintenanceTask);
    ASSERT_EQ(tasks.size(), 9u);
    EXPECT_EQ(tasks[0].path, "task://flush_dns");
    EXPECT_EQ(tasks[0].displayName, "Flush DNS cache");
    EXPECT_EQ(tasks[0].kind, "task");
    EXPECT_TRUE(tasks[0].locked);
    EXPECT_TRUE(tasks[0].needsHelper);
    EXPECT_EQ(tasks[0].metadata,
              R"({"description":"Clears stored DNS lookups so sites resolve fresh.","reason":")" +
                  std::string(PerformanceScanner::helperReason) + "\"}");
    EXPECT_EQ(tasks[7].path, "task://speed_up_mail");
    EXPECT_FALSE(tasks[7].locked);
    EXPECT_FALSE(tasks[7].needsHelper);
    EXPECT_EQ(
        tasks[7].metadata,
        R"({"description":"Rebuilds Mail's index to fix slow search and display glitches.","reason":""})");
    EXPECT_EQ(tasks[8].displayName, "custom_job");
    EXPECT_EQ(tasks[8].metadata, R"({"description":"","reason":""})");
    EXPECT_EQ(groups()[2].itemCount, 9);

    db = AppDatabase::inMemory();
    SetUp();
    scan(true);
    for (const auto& task : findings(FindingCategory::maintenanceTask))
        EXPECT_FALSE(task.locked) << task.path;
}

TEST_F(PerformanceScannerTest, ExcludedCategoriesLeaveTheirGroupsEmpty) {
    dir.write("user/LaunchAgents/u.plist", test::xmlPlist(""));
    dir.write("sys/LaunchDaemons/s.plist", test::xmlPlist(""));
    scan(true, {FindingCategory::loginItem, FindingCategory::maintenanceTask});
    auto written = groups();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].itemCount, 0);
    EXPECT_EQ(written[1].itemCount, 1);
    EXPECT_EQ(written[2].itemCount, 0);
    EXPECT_EQ(progress, std::vector<std::string>{"s"});
}

TEST_F(PerformanceScannerTest, IgnoredAndProtectedItemsAreNotListed) {
    dir.write("user/LaunchAgents/u.plist", test::xmlPlist(""));
    dir.write("sys/LaunchDaemons/s.plist", test::xmlPlist(""));
    db->writeEvenIfCancelled([&](Connection& c) {
        c.insert(IgnoreRule("other", "path", (dir / "sys/LaunchDaemons").string(), "results"));
    });
    // The user's mail store is a protected path: nothing in it is offered, even as a launch folder.
    const std::filesystem::path mail = SafetyRules::home() + "/Library/Mail";
    std::filesystem::create_directories(mail);
    std::ofstream(mail / "m.plist") << test::xmlPlist("");
    folders.push_back({mail.string(), true});
    scan(false);
    std::filesystem::remove(mail / "m.plist");
    EXPECT_EQ(progress, std::vector<std::string>{"u"});
    EXPECT_EQ(findings(FindingCategory::backgroundItem).size(), 0u);
    EXPECT_EQ(findings(FindingCategory::loginItem).size(), 1u);
}

TEST_F(PerformanceScannerTest, AStopLeavesNothingOfTheScan) {
    dir.write("user/LaunchAgents/u.plist", test::xmlPlist(""));
    dir.write("user/LaunchAgents/v.plist", test::xmlPlist(""));
    std::stop_source stop;
    PerformanceScanner scanner(db, folders);
    EXPECT_THROW(
        scanner.scan(stop.get_token(), session, false, {}, [&](const std::string&) { stop.request_stop(); }),
        Cancelled);
    EXPECT_TRUE(groups().empty());
}
