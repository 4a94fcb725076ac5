#include "cleanup/RunRecovery.h"

#include "cleanup/CleanupService.h"
#include "removal/RemovalTarget.h"
#include "database/AppDatabase.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A session on an on-disk database of the test's own, with one finding per file made.
class RunRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", (dir.path() / "share").c_str(), 1); }

    std::shared_ptr<AppDatabase> open() { return AppDatabase::onDisk(); }

    Finding finding(const fs::path& path, FindingCategory category, const std::string& groupId) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        Finding f(session.id, groupId, category, path.string(), path.filename().string(), std::nullopt, 4096,
                  static_cast<int64_t>(st.st_ino), std::nullopt, std::nullopt, std::nullopt, true,
                  Finding::SelectionReason::manual, false);
        return f;
    }

    int64_t count(AppDatabase& db, const std::string& sql) {
        return db.read([&](Connection& c) { return c.scalar<int64_t>(sql).value_or(-1); });
    }

    test::TempDir dir{"recovery"};
    ScanSession session{Module::cleanup, std::nullopt, true};
};

// Killed after a third of its items: what it removed is on record (log rows, findings gone), the
// batch it had not yet stored included, once the next start marked the run interrupted.
TEST_F(RunRecoveryTest, ARunKilledHalfWayKeepsTheRecordOfWhatItRemoved) {
    constexpr int items = 3000;
    // Between two stored batches, so the last one is not on record when the run dies.
    constexpr int killedAt = 1250;
    {
        auto db = open();
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Log Files", std::nullopt, 0);
        group.itemCount = items;
        group.totalBytes = items * 4096;
        std::vector<Finding> findings;
        for (int i = 0; i < items; ++i)
            findings.push_back(finding(dir.write("Logs/" + std::to_string(i) + ".log", "l"),
                                       FindingCategory::systemJunk, group.id));
        db->write({}, [&](Connection& c) {
            c.insert(session);
            c.insert(group);
            for (const auto& f : findings)
                c.insert(f);
        });
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto db = open();
        CleanupService service(db, nullptr);
        service.clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                      [&](const CleanProgressEvent& event) {
                          if (event.done == killedAt) {
                              char byte = 1;
                              (void)!::write(ready[1], &byte, 1);
                              for (;;)
                                  ::pause();
                          }
                      });
        std::_Exit(1); // never reached: the test kills the run first
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Rows are stored a batch at a time: at most the batch under way is not on record.
    auto db = open();
    const int64_t logged = count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 1 AND action = 'deleted'");
    EXPECT_GT(logged, killedAt - static_cast<int64_t>(CleanupService::batchRows));
    EXPECT_LE(logged, killedAt);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items - logged);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_run WHERE status = 'running'"), 1);
    auto logs = db->read([](Connection& c) { return c.fetchAll<CleanupLog>(); });
    for (const auto& log : logs)
        EXPECT_FALSE(fs::exists(log.path)) << log.path;

    // The next start gives every removed file its row, the batch that went unrecorded included
    // (saying so), and lists only what is still on disk.
    auto recovered = RunRecovery::afterCrash(*db);
    ASSERT_EQ(recovered.interrupted.size(), 1u);
    EXPECT_EQ(recovered.foundGone, killedAt - logged);
    auto run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(recovered.interrupted[0]); });
    EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
    EXPECT_EQ(run.itemsRemoved, killedAt);
    EXPECT_EQ(run.bytesFreed, killedAt * 4096);
    EXPECT_TRUE(run.finishedAt);
    logs = db->read([](Connection& c) { return c.fetchAll<CleanupLog>(); });
    std::set<std::string> rowPaths;
    int64_t foundGone = 0;
    for (const auto& log : logs) {
        EXPECT_EQ(log.runId, run.id);
        EXPECT_TRUE(log.ok);
        EXPECT_EQ(log.action, CleanupLog::deleted);
        rowPaths.insert(log.path);
        foundGone += log.error == std::optional<std::string>(RunRecovery::foundGoneText) ? 1 : 0;
    }
    EXPECT_EQ(foundGone, killedAt - logged);
    for (int i = 0; i < items; ++i) {
        const auto path = (dir.path() / ("Logs/" + std::to_string(i) + ".log")).string();
        EXPECT_EQ(rowPaths.contains(path), !fs::exists(path)) << path;
    }
    auto left = db->read([](Connection& c) { return c.fetchAll<Finding>(); });
    EXPECT_EQ(static_cast<int64_t>(left.size()), items - killedAt);
    for (const auto& f : left)
        EXPECT_TRUE(fs::exists(f.path)) << f.path;
    // The group shows what is left, not what the run took with it.
    auto groups = db->read([](Connection& c) { return c.fetchAll<FindingGroup>(); });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].itemCount, items - killedAt);
    EXPECT_EQ(groups[0].totalBytes, (items - killedAt) * 4096);
    // A second start finds nothing more to do; a run of a living process is left alone.
    EXPECT_TRUE(RunRecovery::afterCrash(*db).interrupted.empty());
    CleanupRun mine(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                    CleanupRun::Policy::delete_);
    db->write({}, [&](Connection& c) { c.insert(mine); });
    EXPECT_TRUE(RunRecovery::afterCrash(*db).interrupted.empty());
}

// A run killed while it deleted an item in its private folder: the checked item is finished, with
// its Trash record; anything else there goes back under its name; no private folder stays.
TEST_F(RunRecoveryTest, WhatAPrivateRemovalFolderHoldsIsFinishedOrPutBack) {
    const fs::path files = dir / "share/Trash/files";
    auto item = dir.write("share/Trash/files/project/a/b.txt", "b");
    dir.write("share/Trash/files/project/c.txt", "c");
    auto record = dir.write("share/Trash/info/project.trashinfo", "[Trash Info]\n");
    auto other = dir.write("Cache/App/blob", "x");
    auto db = open();
    FindingGroup trashGroup(session.id, FindingCategory::trash, "Trash", std::nullopt, 0);
    FindingGroup cacheGroup(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 1);
    auto project = finding(files / "project", FindingCategory::trash, trashGroup.id);
    auto cache = finding(dir / "Cache/App", FindingCategory::systemJunk, cacheGroup.id);
    // The run that was cut short: its process is long gone.
    CleanupRun cut(session.id, std::vector{FindingCategory::trash, FindingCategory::systemJunk},
                   CleanupRun::Action::clean, CleanupRun::Policy::delete_);
    cut.owner = "999999999 1";
    db->write({}, [&](Connection& c) {
        c.insert(session);
        c.insert(trashGroup);
        c.insert(cacheGroup);
        c.insert(project);
        c.insert(cache);
        c.insert(cut);
    });
    // As the run left them: the Trash entry half deleted in its private folder; the cache folder
    // in another one, but replaced by a new folder after the scan (another inode).
    const std::string stagedTrash = std::string(RemovalTarget::stagingPrefix) + "1a2b3c4d";
    fs::create_directory(files / stagedTrash);
    fs::rename(files / "project", files / stagedTrash / "project");
    fs::remove(files / stagedTrash / "project/c.txt");
    const std::string stagedCache = std::string(RemovalTarget::stagingPrefix) + "5e6f7a8b";
    fs::create_directory(dir / "Cache" / stagedCache);
    fs::rename(dir / "Cache/App", dir / "Cache/Old");
    dir.write("Cache/App/new", "n");
    fs::rename(dir / "Cache/App", dir / "Cache" / stagedCache / "App");
    fs::rename(dir / "Cache/Old", dir / "Cache/Gone");

    auto recovered = RunRecovery::afterCrash(*db);
    EXPECT_EQ(recovered, (RunRecovery::Result{{cut.id}, 1, 1}));
    EXPECT_FALSE(fs::exists(files / "project"));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(fs::exists(dir / "Cache/App/new"));
    for (const auto& folder : {files, dir.path() / "Cache"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(RemovalTarget::stagingPrefix))
                << entry.path();
    auto run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(cut.id); });
    EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
    EXPECT_EQ(run.itemsRemoved, 1);
    EXPECT_FALSE(db->read([&](Connection& c) { return c.fetchOne<Finding>(project.id); }));
    EXPECT_TRUE(db->read([&](Connection& c) { return c.fetchOne<Finding>(cache.id); }));
    (void)item;
    (void)other;
}

} // namespace
} // namespace kestrova
