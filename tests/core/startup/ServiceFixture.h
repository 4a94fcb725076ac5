// A database with one Performance session, launch folders in a temporary tree, a fake helper and
// an environment whose tools and folders the test chooses.
#pragma once

#include "database/AppDatabase.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "platform/FileInfo.h"
#include "helperclient/HelperClient.h"
#include "startup/PerformanceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <variant>

namespace kestrova::test {

// Answers as each test says, records every call; never touches a socket.
class FakeHelper : public HelperClient {
public:
    // Paths in call order. Each one is stored before the reply is looked up, so a call that ends
    // in a throw is recorded too.
    std::vector<std::string> removedItems;
    std::vector<std::pair<HelperTask, std::string>> tasks;
    // Per plist path: the reply, or an error to throw. Absent: success.
    std::map<std::string, std::variant<LaunchItemReply, HelperError::Kind>> launchReplies;
    // Looked up by task alone: the extra argument is recorded but doesn't choose the reply. A task
    // without an entry succeeds.
    std::map<HelperTask, std::variant<TaskReply, HelperError::Kind>> taskReplies;
    // Runs in the middle of a task, after the call is recorded and before the reply is looked up,
    // so it can still change the reply of the call in progress. When empty it is skipped.
    std::function<void()> duringTask;

    LaunchItemReply removeLaunchItem(const std::string& path) override {
        removedItems.push_back(path);
        // find and not operator[], which would add a value-initialised reply for an unknown path
        // and so lose the default success.
        auto found = launchReplies.find(path);
        if (found == launchReplies.end())
            return {true, "removed"};
        // get_if gives null when the variant holds a reply, so the std::get below is reached only
        // with a reply in it and can't throw.
        if (auto* kind = std::get_if<HelperError::Kind>(&found->second))
            throw HelperError(*kind);
        return std::get<LaunchItemReply>(found->second);
    }

    TaskReply runTask(HelperTask task, const std::string& extra) override {
        tasks.emplace_back(task, extra);
        if (duringTask)
            duringTask();
        auto found = taskReplies.find(task);
        if (found == taskReplies.end())
            return {true, "done", 0};
        if (auto* kind = std::get_if<HelperError::Kind>(&found->second))
            throw HelperError(*kind);
        return std::get<TaskReply>(found->second);
    }
};

// googletest builds a new fixture for each test, so the recorded vectors start empty there. Within
// one test they are never cleared and add up over several runs.
class ServiceFixture : public testing::Test {
protected:
    TempDir dir{"perf"};
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
    ScanSession session{Module::performance, std::nullopt, true};
    std::shared_ptr<FakeHelper> helper = std::make_shared<FakeHelper>();
    // Filled by the environment's disableUserUnit, which only notes the path: no unit is touched.
    std::vector<std::string> disabledUnits;
    std::vector<CleanProgressEvent> events;

    std::string userFolder() const { return (dir / "user/autostart").string(); }
    std::string systemFolder() const { return (dir / "etc/systemd/system").string(); }

    // The result captures this, so neither it nor a service built from it may outlive the fixture.
    // The default /bin/false exits with 1, which is also pgrep's answer when no process matches.
    PerformanceService::Environment environment(const std::string& pgrep = "/bin/false") {
        PerformanceService::Environment env;
        env.home = (dir / "home").string();
        env.uid = 501;
        // The user's folder takes .desktop files and the system folder .service files. Removal
        // tests rely on these pairs to tell a startup item from any other file.
        env.launchFolders = {{userFolder(), true, ".desktop"}, {systemFolder(), false, ".service"}};
        env.pgrep = pgrep;
        env.disableUserUnit = [this](const std::string& path) { disabledUnits.push_back(path); };
        return env;
    }

    // Each call builds a new service over the same database and fake helper, so a second run in a
    // test sees what the first one stored.
    PerformanceService service(bool withHelper, const std::string& pgrep = "/bin/false") {
        return PerformanceService(db, withHelper ? helper : nullptr, environment(pgrep));
    }

    PerformanceService::Progress recorder() {
        return [this](const CleanProgressEvent& event) { events.push_back(event); };
    }

    // Stored before the test body runs, since the findings added there carry this session's id.
    void SetUp() override {
        db->writeEvenIfCancelled([&](Connection& c) { c.insert(session); });
    }

    // A ticked finding for a file of the tree (its inode as the scan saw it).
    Finding addItem(const std::string& path, FindingCategory category, bool needsHelper,
                    bool selected = true) {
        // The inode is read now, so a test that wants a changed file has to call this first and
        // change the file afterwards. A missing file leaves the inode empty.
        auto info = FileInfo::read(path);
        Finding f(session.id, std::nullopt, category, path, std::filesystem::path(path).filename().string(),
                  "plist", 0, info ? std::optional<int64_t>(info->inode) : std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, selected, Finding::SelectionReason::manual, false);
        f.needsHelper = needsHelper;
        db->writeEvenIfCancelled([&](Connection& c) { c.insert(f); });
        return f;
    }

    Finding addTask(const std::string& key, bool needsHelper, bool selected = true) {
        Finding f(session.id, std::nullopt, FindingCategory::maintenanceTask, "task://" + key, key, "task", 0,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, selected,
                  Finding::SelectionReason::manual, false);
        f.needsHelper = needsHelper;
        db->writeEvenIfCancelled([&](Connection& c) { c.insert(f); });
        return f;
    }

    // Sorted by rowid, so the rows come in the order they were inserted and a test can address
    // them by index.
    std::vector<CleanupLog> logs(const std::string& runId) {
        return db->read(
            [&](Connection& c) { return c.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY rowid", runId); });
    }
    // Empty once the finding is deleted, which is how tests see that an item is gone from the
    // session.
    std::optional<Finding> finding(const std::string& id) {
        return db->read([&](Connection& c) { return c.fetchOne<Finding>(id); });
    }
    std::optional<CleanupRun> storedRun(const std::string& id) {
        return db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(id); });
    }
    int64_t runCount() {
        return *db->read([](Connection& c) { return c.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_run"); });
    }
};

} // namespace kestrova::test
