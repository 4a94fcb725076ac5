#include "cleanup/RunRecovery.h"

#include "apps/UninstallService.h"
#include "cleanup/CleanupService.h"
#include "cleanup/Format.h"
#include "cleanup/LogExport.h"
#include "helperclient/HelperClient.h"
#include "removal/RemovalTarget.h"
#include "removal/RunJournal.h"
#include "files/DirectoryWalker.h"
#include "models/AppResource.h"
#include "models/InstalledApp.h"
#include "platform/Clock.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "support/AsNobody.h"
#include "support/FileFacts.h"
#include "support/FullDisk.h"
#include "support/MountedTmpfs.h"
#include "support/StopAtSecondFolder.h"
#include "database/AppDatabase.h"
#include "database/DiskReserve.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "files/IgnoreList.h"
#include "models/ScanSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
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

    // Runs `work` in a child process, which calls the function it is handed where it is to die,
    // and kills it there with SIGKILL. The test holds no database open meanwhile.
    void killedWhere(const std::function<void(const std::function<void()>& dieHere)>& work) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            try {
                work([&] {
                    char byte = 1;
                    (void)!::write(ready[1], &byte, 1);
                    for (;;)
                        ::pause();
                });
            } catch (...) {
            }
            std::_Exit(1); // never reached when the run gets where it is to die
        }
        ::close(ready[1]);
        char byte = 0;
        const bool reached = ::read(ready[0], &byte, 1) == 1;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ASSERT_TRUE(reached) << "the run ended before the point it was to die at";
    }

    // The findings and log rows stored now, by path.
    std::map<std::string, Finding> listed(AppDatabase& db) {
        std::map<std::string, Finding> byPath;
        for (auto& f : db.read([](Connection& c) { return c.fetchAll<Finding>(); }))
            byPath.emplace(f.path, std::move(f));
        return byPath;
    }
    std::map<std::string, CleanupLog> rows(AppDatabase& db) {
        std::map<std::string, CleanupLog> byPath;
        for (auto& log : db.read([](Connection& c) { return c.fetchAll<CleanupLog>(); }))
            byPath.emplace(log.path, std::move(log));
        return byPath;
    }

    // A killed run of 3,000 log files whose first `needingHelper` need the helper (not there), 2,000
    // of the rest gone by hand since, set right by a call whose time is up at once (or that is
    // ending, `quit`) and then by one with time: each item that went has one row, none twice, and
    // the run its counts. `fill` runs before the calls.
    struct CutCase {
        const char* name;
        int needingHelper;
        int killedAt;
        bool quit;
        RunRecovery::Keep keep = RunRecovery::Keep::firstBatch;
    };
    void cutThenSetRight(const CutCase& c, const fs::path& base, const std::function<void()>& fill) {
        constexpr int items = 3000;
        // Gone by hand meanwhile: each takes a row of its own from the start.
        constexpr int goneByHand = 2000;
        test::TempDir here("cut", base);
        ::setenv("XDG_DATA_HOME", (here / "share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (here / "state").c_str(), 1);
        session = ScanSession(Module::cleanup, std::nullopt, true);
        std::vector<Finding> findings;
        {
            auto db = open();
            FindingGroup group(session.id, FindingCategory::systemJunk, "User Log Files", std::nullopt, 0);
            for (int i = 0; i < items; ++i) {
                findings.push_back(finding(here.write("Logs/" + std::to_string(i) + ".log", "l"),
                                           FindingCategory::systemJunk, group.id));
                findings.back().needsHelper = i < c.needingHelper;
            }
            db->write({}, [&](Connection& connection) {
                connection.insert(session);
                connection.insert(group);
                for (const auto& f : findings)
                    connection.insert(f);
            });
        }
        killedWhere([&](const std::function<void()>& dieHere) {
            auto db = open();
            CleanupService(db, nullptr)
                .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                       [&](const CleanProgressEvent& event) {
                           if (event.done == c.killedAt)
                               dieHere();
                       });
        });
        for (int i = 0; i < goneByHand; ++i)
            fs::remove(findings[static_cast<size_t>(items - 1 - i)].path);
        fill();
        auto db = open();
        const int64_t before = count(*db, "SELECT COUNT(*) FROM cleanup_log");
        // Its time is up from the start: alongside, it stores one batch (going on alone past its
        // time) and leaves the rest. Ending, or a start keeping its time, it stores none.
        std::stop_source quit;
        if (c.quit)
            quit.request_stop();
        const auto cut = RunRecovery::afterCrash(*db, LogExport::folder(), quit.get_token(),
                                                 std::chrono::steady_clock::now(), c.keep);
        EXPECT_TRUE(cut.unfinished || !cut.failures.empty());
        EXPECT_EQ(cut.stopped, c.quit);
        EXPECT_TRUE(cut.interrupted.empty());
        db->writesLeftDone();
        const int64_t between = count(*db, "SELECT COUNT(*) FROM cleanup_log");
        if (c.quit || c.keep == RunRecovery::Keep::time) {
            EXPECT_EQ(between, before);
        } else if (cut.failures.empty()) {
            EXPECT_GT(between, before);
        }
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_run WHERE status = 'running'"), 1);

        // A disk that refuses a batch says so; the run is set right at a later start.
        bool setRight = false;
        for (int start = 0; start < 20 && !setRight; ++start) {
            const auto rest = RunRecovery::afterCrash(*db);
            setRight = !rest.interrupted.empty();
            for (const auto& failure : rest.failures)
                EXPECT_EQ(failure, DiskReserve::fullText);
        }
        ASSERT_TRUE(setRight);
        std::map<std::string, int> rowsOf;
        for (const auto& row :
             db->read([](Connection& connection) { return connection.fetchAll<CleanupLog>(); }))
            ++rowsOf[row.path];
        int64_t gone = 0;
        for (const auto& f : findings) {
            if (fs::exists(f.path)) {
                EXPECT_EQ(rowsOf[f.path], f.needsHelper ? 1 : 0) << f.path;
                continue;
            }
            ++gone;
            EXPECT_EQ(rowsOf[f.path], 1) << f.path;
        }
        EXPECT_GE(gone, c.killedAt - c.needingHelper + goneByHand);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items - gone);
        EXPECT_EQ(count(*db, "SELECT items_removed FROM cleanup_run"), gone - goneByHand);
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
    killedWhere([&](const std::function<void()>& dieHere) {
        auto db = open();
        CleanupService service(db, nullptr);
        service.clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                      [&](const CleanProgressEvent& event) {
                          if (event.done == killedAt)
                              dieHere();
                      });
    });

    // Rows are stored a batch at a time, beside the removals: at most the batch being stored and
    // the one under way are not on record.
    auto db = open();
    const int64_t logged = count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 1 AND action = 'deleted'");
    EXPECT_GT(logged, killedAt - 2 * static_cast<int64_t>(CleanupService::batchRows));
    EXPECT_LE(logged, killedAt);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items - logged);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_run WHERE status = 'running'"), 1);
    auto logs = db->read([](Connection& c) { return c.fetchAll<CleanupLog>(); });
    for (const auto& log : logs)
        EXPECT_FALSE(fs::exists(log.path)) << log.path;

    // The next start gives every removed file its row, the batch that went unrecorded included
    // (from the run's journal), and lists only what is still on disk.
    auto recovered = RunRecovery::afterCrash(*db);
    ASSERT_EQ(recovered.interrupted.size(), 1u);
    EXPECT_EQ(recovered.journaled, killedAt - logged);
    EXPECT_EQ(recovered.foundGone, 0);
    auto run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(recovered.interrupted[0]); });
    EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
    EXPECT_EQ(run.itemsRemoved, killedAt);
    EXPECT_EQ(run.bytesFreed, killedAt * 4096);
    EXPECT_TRUE(run.finishedAt);
    logs = db->read([](Connection& c) { return c.fetchAll<CleanupLog>(); });
    std::set<std::string> rowPaths;
    for (const auto& log : logs) {
        EXPECT_EQ(log.runId, run.id);
        EXPECT_TRUE(log.ok);
        EXPECT_EQ(log.action, CleanupLog::deleted);
        EXPECT_FALSE(log.error);
        rowPaths.insert(log.path);
    }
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

// A run killed whose record the start could not store yet (its disk full) still names in its journal
// what it took: the next run leaves those items to it rather than fail them as gone, and is killed in
// turn. Once both are set right each item that went has one row, under the run that removed it;
// none failed, none recorded as not found by a run that never touched it.
TEST_F(RunRecoveryTest, ARunLeavesTheItemsOfARecordStillWaitingToIt) {
    constexpr int items = 400;
    std::vector<Finding> findings;
    {
        auto db = open();
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Log Files", std::nullopt, 0);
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
    // Each run, killed once it handled `killAt` items, says which (kept beside the test's data).
    auto killedRun = [&](int k, int killAt) {
        killedWhere([&](const std::function<void()>& dieHere) {
            auto db = open();
            std::ofstream said(dir.path() / ("said-" + std::to_string(k)));
            CleanupService(db, nullptr)
                .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                       [&](const CleanProgressEvent& event) {
                           said << event.path << '\n' << std::flush;
                           if (event.done == killAt)
                               dieHere();
                       });
        });
    };
    killedRun(0, 150);
    // No start between them has set the first right.
    killedRun(1, 100);

    auto db = open();
    EXPECT_EQ(RunRecovery::afterCrash(*db).interrupted.size(), 2u);
    const auto runs = db->read([](Connection& c) {
        return c.column<std::string>("SELECT id FROM cleanup_run ORDER BY started_at, rowid");
    });
    ASSERT_EQ(runs.size(), 2u);
    std::map<std::string, std::string> removedBy;
    for (int k = 0; k < 2; ++k) {
        std::ifstream said(dir.path() / ("said-" + std::to_string(k)));
        for (std::string path; std::getline(said, path);)
            EXPECT_TRUE(removedBy.emplace(path, runs[static_cast<size_t>(k)]).second)
                << path << " taken twice";
    }
    std::map<std::string, std::vector<CleanupLog>> rowsOf;
    for (auto& row : db->read([](Connection& c) { return c.fetchAll<CleanupLog>(); }))
        rowsOf[row.path].push_back(std::move(row));
    int64_t gone = 0;
    for (const auto& f : findings) {
        const auto& of = rowsOf[f.path];
        if (fs::exists(f.path)) {
            EXPECT_TRUE(of.empty()) << f.path;
            continue;
        }
        ++gone;
        ASSERT_EQ(of.size(), 1u) << f.path << " went with no row, or more than one";
        EXPECT_TRUE(of[0].ok) << f.path << ": " << of[0].error.value_or("");
        if (auto by = removedBy.find(f.path); by != removedBy.end()) {
            EXPECT_EQ(of[0].runId, by->second) << f.path;
        }
    }
    EXPECT_GE(gone, 250);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items - gone);
    EXPECT_EQ(count(*db, "SELECT COALESCE(SUM(items_removed), 0) FROM cleanup_run"), gone);
}

// A scan held in memory (the disk had no room for it) and a run over it killed: the findings went
// with the process, and the journal named each item it took with what the next start needs of it.
// That start records every item that went, with its size, under the run.
TEST_F(RunRecoveryTest, ARunOverAScanHeldInMemoryKilledHasItsItemsRecorded) {
    constexpr int items = 300;
    constexpr int killedAt = 120;
    std::vector<fs::path> paths;
    for (int i = 0; i < items; ++i)
        paths.push_back(dir.write("Cache/" + std::to_string(i) + ".bin", "c"));
    open().reset();
    killedWhere([&](const std::function<void()>& dieHere) {
        auto db = open();
        db->holdScansInMemory();
        FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        db->write({}, [&](Connection& c) {
            c.insert(session);
            c.insert(group);
            for (const auto& path : paths)
                c.insert(finding(path, FindingCategory::systemJunk, group.id));
        });
        CleanupService(db, nullptr)
            .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                   [&](const CleanProgressEvent& event) {
                       if (event.done == killedAt)
                           dieHere();
                   });
    });

    auto db = open();
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), 0);
    const auto recovered = RunRecovery::afterCrash(*db);
    EXPECT_TRUE(recovered.setAside.empty());
    ASSERT_EQ(recovered.interrupted.size(), 1u);
    const auto byPath = rows(*db);
    int64_t gone = 0;
    for (const auto& path : paths) {
        if (fs::exists(path)) {
            EXPECT_FALSE(byPath.contains(path.string())) << path;
            continue;
        }
        ++gone;
        auto row = byPath.find(path.string());
        ASSERT_NE(row, byPath.end()) << path << " went with no row";
        EXPECT_TRUE(row->second.ok) << path;
        EXPECT_EQ(row->second.bytes, 4096) << path;
    }
    EXPECT_GE(gone, killedAt);
    auto run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(recovered.interrupted[0]); });
    EXPECT_EQ(run.itemsRemoved, gone);
    EXPECT_EQ(run.bytesFreed, gone * 4096);
}

// The journal of such a run as the version before this one wrote it, each item it took named with
// all the next start needs of it, the rows of what it removed written out in full; one row stored
// by a batch before the kill. The start records each item that went once, with its size: the rows
// the journal holds, and an item it took that is gone with no row; items it took and did not touch,
// or never took, stay where they are with none.
TEST_F(RunRecoveryTest, AJournalOfAnEarlierVersionOverAScanHeldInMemoryIsStillSetRight) {
    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    std::vector<Finding> findings;
    for (const char* name : {"with-row", "without-row", "untouched", "stored-row", "never-taken"})
        findings.push_back(finding(dir.write(std::string("Cache/") + name + ".bin", "c"),
                                   FindingCategory::systemJunk, group.id));
    const auto& [withRow, withoutRow, untouched, storedRow, neverTaken] =
        std::tie(findings[0], findings[1], findings[2], findings[3], findings[4]);
    CleanupRun run(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                   CleanupRun::Policy::delete_);
    run.owner = "999999999 1";
    const CleanupLog stored(run.id, storedRow.id, storedRow.path, CleanupLog::deleted, 4096, true,
                            std::nullopt);
    const CleanupLog inJournal(run.id, withRow.id, withRow.path, CleanupLog::deleted, 4096, true,
                               std::nullopt);
    {
        auto db = open();
        db->write({}, [&](Connection& c) {
            c.insert(run);
            CleanupLog::insertAll(std::span(&stored, 1), c);
        });
    }
    auto described = [](const Finding& f) {
        return "U\t" + f.id + "\t" + std::string(rawValue(f.category)) + "\t" + std::to_string(f.bytes) +
               "\t+" + std::to_string(*f.inode) + "\t0\t-\t{}\t" + f.path + "\n";
    };
    auto row = [](const CleanupLog& r) {
        return "L\t" + r.id + "\t+" + *r.findingId + "\t" + r.path + "\t" + r.action + "\t" +
               std::to_string(r.bytes) + "\t1\t-\t0\t" + r.at + "\n";
    };
    const fs::path runs = AppDatabase::folder() / RunJournal::folderName;
    fs::create_directories(runs);
    std::ofstream(runs / (run.id + RunJournal::suffix), std::ios::binary)
        << "R\t" << run.id << "\t+" << *run.owner << "\n"
        << "M\t/\n"
        << described(withRow) << row(inJournal) << described(storedRow) << row(stored)
        << described(withoutRow) << described(untouched);
    for (const auto* gone : {&withRow, &withoutRow, &storedRow})
        fs::remove(gone->path);

    auto db = open();
    const auto recovered = RunRecovery::afterCrash(*db);
    EXPECT_TRUE(recovered.failures.empty());
    EXPECT_TRUE(recovered.setAside.empty());
    ASSERT_EQ(recovered.interrupted, std::vector{run.id});
    std::map<std::string, std::vector<CleanupLog>> rowsOf;
    for (auto& r : db->read([](Connection& c) { return c.fetchAll<CleanupLog>(); }))
        rowsOf[r.path].push_back(std::move(r));
    for (const auto* f : {&withRow, &withoutRow, &storedRow}) {
        SCOPED_TRACE(f->path);
        ASSERT_EQ(rowsOf[f->path].size(), 1u);
        EXPECT_TRUE(rowsOf[f->path][0].ok);
        EXPECT_EQ(rowsOf[f->path][0].bytes, 4096);
    }
    EXPECT_EQ(rowsOf[withoutRow.path][0].error, std::optional<std::string>(RunRecovery::foundGoneText));
    for (const auto* f : {&untouched, &neverTaken}) {
        EXPECT_TRUE(fs::exists(f->path)) << f->path;
        EXPECT_TRUE(rowsOf[f->path].empty()) << f->path;
    }
    const auto now = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(run.id); });
    EXPECT_EQ(now.status, CleanupRun::Status::interrupted);
    EXPECT_EQ(now.itemsRemoved, 3);
    EXPECT_EQ(now.bytesFreed, 3 * 4096);
    EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
}

// A setting right whose time runs out while it stores a killed run's rows (a disk another program
// keeps full makes each batch wait) leaves the rest for later, between two batches, and so does the
// program's end (Quit), before the next batch; a start keeps its time before it has stored any
// (reading the rows of a long run takes seconds); set right later, each item that went has one row,
// none twice, and the run its counts. Rows of items the run could not remove (here needing the
// helper, which is not there) come first, ahead of the removals: a finding stored gone in the first
// batch with its row due in the next lost that row for good.
TEST_F(RunRecoveryTest, ASettingRightCutBetweenTwoBatchesRecordsEachItemOnce) {
    const CutCase cases[] = {
        {"every row a removal", 0, 10, false},
        {"rows of items the run could not remove first", 300, 310, false},
        {"a few rows of items the run could not remove first", 5, 15, false},
        {"the program ending", 300, 310, true},
        {"a start out of time while it reads the run", 300, 310, false, RunRecovery::Keep::time},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cutThenSetRight(c, dir.path(), [] {});
    }
}

// The same as an ordinary user whose home is on a disk of its own, full to its last block once the
// run was killed (ext4 keeps its last 5 % for root alone; btrfs may refuse a write into blocks it
// holds): every write the disk refuses is said and tried again, and each item is recorded once.
TEST_F(RunRecoveryTest, ASettingRightCutBetweenTwoBatchesOnAFullDiskRecordsEachItemOnce) {
    for (const auto kind : {test::Disk::Kind::btrfs, test::Disk::Kind::ext4}) {
        SCOPED_TRACE(kind == test::Disk::Kind::btrfs ? "btrfs" : "ext4");
        test::Disk disk("cut-full", 300, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        const fs::path data = disk.here / "data";
        test::asNobody([&] {
            test::UserFolders folders(data, disk.here / "runtime");
            for (const CutCase& c : {CutCase{"rows of items the run could not remove first", 300, 310, false},
                                     CutCase{"a start out of time while it reads the run", 300, 310, false,
                                             RunRecovery::Keep::time}}) {
                SCOPED_TRACE(c.name);
                fs::remove(data / "download");
                cutThenSetRight(c, data, [&] { test::fillToTheLastBlock(data / "download"); });
            }
        });
    }
}

// Where each write of the journal waits for the disk, the run names the files after the item at hand
// with it, never a folder: killed there, a folder named ahead and never touched, which its program
// trimmed since the scan, would be measured again and its loss taken for what the run freed.
TEST_F(RunRecoveryTest, ItemsNamedAheadAreFilesAloneNeverAFolderNotTouchedYet) {
    const auto slowBefore = RunJournal::slowWrite;
    RunJournal::slowWrite = {};
    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    const auto first = dir.write("Cache/first.bin", "f");
    const auto folder = dir.path() / "Cache/folder";
    for (int i = 0; i < 4; ++i)
        dir.write("Cache/folder/" + std::to_string(i) + ".bin", std::string(4096, 'c'));
    const auto last = dir.write("Cache/last.bin", "l");
    std::vector<Finding> findings{finding(first, FindingCategory::systemJunk, group.id),
                                  finding(folder, FindingCategory::systemJunk, group.id),
                                  finding(last, FindingCategory::systemJunk, group.id)};
    // The run takes the largest first.
    findings[0].bytes = 3 * 65536;
    findings[1].bytes = 2 * 65536;
    findings[2].bytes = 65536;
    {
        auto db = open();
        db->write({}, [&](Connection& c) {
            c.insert(session);
            c.insert(group);
            for (const auto& f : findings)
                c.insert(f);
        });
    }
    killedWhere([&](const std::function<void()>& dieHere) {
        auto db = open();
        CleanupService(db, nullptr)
            .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_, {},
                   [&](const CleanProgressEvent&) { dieHere(); });
    });
    RunJournal::slowWrite = slowBefore;
    // Its program trims the folder meanwhile.
    fs::remove(folder / "0.bin");

    auto db = open();
    ASSERT_EQ(RunRecovery::afterCrash(*db).interrupted.size(), 1u);
    const auto byPath = rows(*db);
    EXPECT_FALSE(byPath.contains(folder.string())) << byPath.at(folder.string()).error.value_or("");
    EXPECT_TRUE(listed(*db).contains(folder.string()));
    EXPECT_TRUE(listed(*db).contains(last.string()));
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

// The program ended (quit, the session's end) while its start finishes an item of a few thousand
// files that a killed run was deleting: the finishing stops between two files, nothing of that run
// is written and the rest of the item stays in its private folder, never put back half under its
// name. The next start finishes it and records it once, whole, with what du counted of it.
TEST_F(RunRecoveryTest, AStopWhileAKilledRunsItemIsFinishedLeavesTheRestForTheNextStart) {
    auto db = open();
    const fs::path cache = dir.mkdir("Cache");
    const std::string staging = std::string(RemovalTarget::stagingPrefix) + "3d4e5f60";
    fs::create_directory(cache / staging);
    // As the killed run left it: moved whole into its private folder, nothing of it deleted yet.
    test::StopAtSecondFolder item(cache / staging / "HugeApp", 1500);
    const int64_t scanned = DirectoryWalker::size(item.folder().string()).bytes;
    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    auto huge = finding(item.folder(), FindingCategory::systemJunk, group.id);
    huge.path = (cache / "HugeApp").string();
    huge.bytes = scanned;
    CleanupRun cut(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                   CleanupRun::Policy::delete_);
    cut.owner = "999999999 1";
    db->write({}, [&](Connection& c) {
        c.insert(session);
        c.insert(group);
        c.insert(huge);
        c.insert(cut);
    });
    std::stop_source stop;
    item.arm([&] { stop.request_stop(); });
    if (!item.holding())
        GTEST_SKIP() << "open permission events are not allowed here: " << item.refusal();

    auto stopped = RunRecovery::afterCrash(*db, LogExport::folder(), stop.get_token());
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.interrupted.empty());
    EXPECT_TRUE(stopped.failures.empty());
    EXPECT_FALSE(fs::exists(cache / "HugeApp")) << "what is left is not put back under the item's name";
    ASSERT_TRUE(fs::exists(item.folder()));
    const int64_t left = DirectoryWalker::size(item.folder().string()).bytes;
    EXPECT_GE(left, 1500 * 4096) << "the second folder stays whole";
    EXPECT_LT(left, scanned) << "the first folder went";
    // Nothing of the run is on record yet: it is still the killed run the next start sets right.
    auto run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(cut.id); });
    EXPECT_EQ(run.status, CleanupRun::Status::running);
    EXPECT_TRUE(rows(*db).empty());
    EXPECT_TRUE(db->read([&](Connection& c) { return c.fetchOne<Finding>(huge.id); }));

    auto finished = RunRecovery::afterCrash(*db);
    EXPECT_FALSE(finished.stopped);
    EXPECT_EQ(finished.interrupted, std::vector{cut.id});
    EXPECT_EQ(finished.finished, 1);
    EXPECT_FALSE(fs::exists(cache / staging));
    EXPECT_FALSE(fs::exists(cache / "HugeApp"));
    auto logs = rows(*db);
    ASSERT_EQ(logs.size(), 1u);
    const auto& row = logs.begin()->second;
    EXPECT_EQ(row.path, huge.path);
    EXPECT_EQ(row.action, CleanupLog::deleted);
    EXPECT_TRUE(row.ok);
    EXPECT_EQ(row.bytes, scanned);
    run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(cut.id); });
    EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
    EXPECT_EQ(run.itemsRemoved, 1);
    EXPECT_EQ(run.bytesFreed, scanned);
    EXPECT_FALSE(db->read([&](Connection& c) { return c.fetchOne<Finding>(huge.id); }));
}

// A run keeps its private folder in a folder until it leaves it: killed after every item there
// went and was stored, the folder's empty private folder goes at the next start.
TEST_F(RunRecoveryTest, AnEmptyPrivateFolderLeftWhereEveryItemWentIsRemoved) {
    auto db = open();
    CleanupRun cut(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                   CleanupRun::Policy::delete_);
    cut.owner = "999999999 1";
    const fs::path logs = dir.mkdir("Logs");
    CleanupLog went(cut.id, std::nullopt, (logs / "old.log").string(), CleanupLog::deleted, 4096, true,
                    std::nullopt);
    db->write({}, [&](Connection& c) {
        c.insert(session);
        c.insert(cut);
        c.insert(went);
    });
    const fs::path staged = logs / (std::string(RemovalTarget::stagingPrefix) + "9c0d1e2f");
    fs::create_directory(staged);

    EXPECT_EQ(RunRecovery::afterCrash(*db).interrupted, std::vector{cut.id});
    EXPECT_FALSE(fs::exists(staged));
}

// Killed in the middle of its work: an uninstall between two leftovers, a run emptying a kept folder
// between two of its entries. The next start records what went: the leftovers moved to the Trash
// (their files' records gone with them), the folder as partly removed with what it lost, still
// listed with what it holds now.
TEST_F(RunRecoveryTest, AKilledUninstallOrFolderEmptyingIsRecordedAtTheNextStart) {
    for (bool keptFolder : {false, true}) {
        SCOPED_TRACE(keptFolder ? "kept folder" : "uninstall");
        test::TempDir here("killed");
        setenv("XDG_DATA_HOME", (here / "share").c_str(), 1);
        std::optional<test::MountedTmpfs> cache;
        ScanSession scan(Module::cleanup, std::nullopt, true);
        const auto category = keptFolder ? FindingCategory::systemJunk : FindingCategory::leftover;
        FindingGroup group(scan.id, category, "Group", std::nullopt, 0);
        std::vector<Finding> findings;
        std::vector<AppResource> resources;
        constexpr int entries = 40;
        constexpr int diesAtEntry = 15;
        if (keptFolder) {
            // The folder lies on a file system of its own, so each entry asks where that file
            // system's Trash is: the point the run dies at.
            cache.emplace(here / "cache", "size=4m");
            KESTROVA_REQUIRE_MOUNT(*cache);
            for (int i = 0; i < entries; ++i)
                here.write("cache/App/f" + std::to_string(i), "x");
            auto f = finding(here / "cache/App", category, group.id);
            f.sessionId = scan.id;
            f.bytes = DirectoryWalker::size(f.path).bytes;
            f.metadata = R"({"keep_folder":true})";
            findings.push_back(f);
        } else {
            for (int i = 0; i < 6; ++i) {
                auto file = here.write("left/L" + std::to_string(i), "l");
                auto f = finding(file, category, group.id);
                f.sessionId = scan.id;
                f.bytes = (6 - i) * 4096;
                findings.push_back(f);
                resources.emplace_back("org.gone.App", file.string(), AppResource::Kind::support, 4096, true,
                                       Clock::now());
            }
        }
        {
            auto db = open();
            db->write({}, [&](Connection& c) {
                c.insert(scan);
                c.insert(group);
                for (const auto& f : findings)
                    c.insert(f);
                for (const auto& r : resources)
                    c.insert(r);
            });
        }
        killedWhere([&](const std::function<void()>& dieHere) {
            auto db = open();
            if (keptFolder) {
                int asked = 0;
                Trash trash(Trash::homeTrashLocation(), SystemFolders::uid(), [&](const std::string& path) {
                    if (++asked == diesAtEntry)
                        dieHere();
                    return Trash::mountTop(path);
                });
                CleanupService(db, nullptr, trash)
                    .clean({}, scan, std::vector{category}, CleanupRun::Policy::trash, {});
            } else {
                UninstallService::Engines none{Flatpak(here / "no-flatpak"),
                                               PackageKit(std::string("unix:path=/nonexistent")),
                                               Packages(here / "no-dpkg"), here / "no-snap"};
                UninstallService(db, std::make_shared<Trash>(), std::chrono::milliseconds(300), none)
                    .uninstall({}, scan, [&](const CleanProgressEvent& event) {
                        if (event.done == 3)
                            dieHere();
                    });
            }
        });

        auto db = open();
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log"), 0) << "rows were stored before the kill";
        auto recovered = RunRecovery::afterCrash(*db);
        ASSERT_EQ(recovered.interrupted.size(), 1u);
        auto run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(recovered.interrupted[0]); });
        EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
        auto stored = rows(*db);
        auto left = listed(*db);
        if (keptFolder) {
            const std::string folder = findings[0].path;
            const int64_t stays = DirectoryWalker::size(folder).bytes;
            const int64_t went = findings[0].bytes - stays;
            EXPECT_EQ(DirectoryWalker::entryNames(folder)->size(), size_t(entries - diesAtEntry + 1));
            ASSERT_TRUE(stored.contains(folder));
            EXPECT_EQ(stored[folder].action, CleanupLog::trashed);
            EXPECT_FALSE(stored[folder].ok);
            EXPECT_EQ(stored[folder].error, std::optional<std::string>(RunRecovery::partlyEmptiedText));
            EXPECT_EQ(stored[folder].bytes, went);
            EXPECT_GT(went, 0);
            ASSERT_TRUE(left.contains(folder));
            EXPECT_EQ(left[folder].bytes, stays);
            EXPECT_EQ(run.bytesFreed, went);
            EXPECT_EQ(run.itemsFailed, 1);
            continue;
        }
        for (const auto& f : findings) {
            const bool gone = !fs::exists(f.path);
            EXPECT_EQ(stored.contains(f.path), gone) << f.path;
            EXPECT_EQ(left.contains(f.path), !gone) << f.path;
            if (gone) {
                EXPECT_EQ(stored[f.path].action, CleanupLog::trashed);
                EXPECT_TRUE(stored[f.path].ok);
            }
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM app_resource WHERE path = '" + f.path + "'"),
                      gone ? 0 : 1);
        }
        EXPECT_EQ(run.itemsRemoved, 3);
    }
}

// Killed while the helper empties the folders the scan keeps: at the next start the folder it was
// at is recorded as emptied by what du says went (its subfolders' own blocks with their files, never
// the kept folder's own), and the folder it never reached, untouched, gets no row and keeps its size.
TEST_F(RunRecoveryTest, AKillWhileTheHelperEmptiesKeptFoldersRecordsWhatDuSaysWent) {
    class DiesInTheHelper : public HelperClient {
    public:
        explicit DiesInTheHelper(std::function<void()> work) : work_(std::move(work)) {}
        std::vector<RemoveResult> remove(const std::vector<ManifestEntry>&) override {
            work_();
            return {};
        }

    private:
        std::function<void()> work_;
    };
    struct Case {
        const char* name;
        int foldersGone; // of the first kept folder's ten subfolders
        bool looseFilesGone;
    };
    const Case cases[] = {{"part of the first folder went", 4, false},
                          {"all of the first folder went", 10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("helperkill");
        setenv("XDG_DATA_HOME", (here / "share").c_str(), 1);
        ScanSession scan(Module::cleanup, std::nullopt, true);
        FindingGroup group(scan.id, FindingCategory::systemJunk, "System caches", std::nullopt, 0);
        for (int i = 0; i < 400; ++i)
            here.write("var/crash/d" + std::to_string(i % 10) + "/cache-entry-" + std::to_string(i),
                       std::string(3000, 'c'));
        for (int i = 0; i < 20; ++i)
            here.write("var/crash/loose" + std::to_string(i), std::string(100, 'l'));
        for (int i = 0; i < 50; ++i)
            here.write("var/after/f" + std::to_string(i), std::string(2000, 'a'));
        std::vector<Finding> findings;
        for (auto name : {"var/crash", "var/after"}) {
            auto f = finding(here / name, FindingCategory::systemJunk, group.id);
            f.sessionId = scan.id;
            f.bytes = DirectoryWalker::size(f.path).bytes;
            f.needsHelper = true;
            f.kind = "folder";
            f.metadata = R"({"keep_folder":true})";
            ASSERT_EQ(f.bytes, test::duBytes(f.path)) << "the scan measures as du does";
            findings.push_back(f);
        }
        const auto& crash = findings[0];
        const auto& after = findings[1];
        {
            auto db = open();
            db->write({}, [&](Connection& conn) {
                conn.insert(scan);
                conn.insert(group);
                for (const auto& f : findings)
                    conn.insert(f);
            });
        }
        killedWhere([&](const std::function<void()>& dieHere) {
            auto db = open();
            auto helper = std::make_shared<DiesInTheHelper>([&] {
                for (int d = 0; d < c.foldersGone; ++d)
                    fs::remove_all(here / ("var/crash/d" + std::to_string(d)));
                if (c.looseFilesGone)
                    for (int i = 0; i < 20; ++i)
                        fs::remove(here / ("var/crash/loose" + std::to_string(i)));
                dieHere();
            });
            CleanupService(db, helper)
                .clean({}, scan, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::trash, {});
        });

        auto db = open();
        auto recovered = RunRecovery::afterCrash(*db);
        ASSERT_EQ(recovered.interrupted.size(), 1u);
        const auto run =
            *db->read([&](Connection& conn) { return conn.fetchOne<CleanupRun>(recovered.interrupted[0]); });
        auto stored = rows(*db);
        auto left = listed(*db);
        const int64_t went = crash.bytes - test::duBytes(crash.path);
        const bool whole = c.looseFilesGone;
        ASSERT_TRUE(stored.contains(crash.path));
        EXPECT_EQ(stored[crash.path].action, CleanupLog::emptied);
        EXPECT_EQ(stored[crash.path].bytes, went);
        EXPECT_EQ(stored[crash.path].ok, whole);
        EXPECT_EQ(stored[crash.path].error,
                  whole ? std::nullopt : std::optional<std::string>(RunRecovery::partlyEmptiedText));
        EXPECT_EQ(left.contains(crash.path), !whole);
        if (!whole) {
            EXPECT_EQ(left[crash.path].bytes, test::duBytes(crash.path));
        }
        EXPECT_FALSE(stored.contains(after.path)) << stored[after.path].error.value_or("");
        ASSERT_TRUE(left.contains(after.path));
        EXPECT_EQ(left[after.path].bytes, after.bytes);
        EXPECT_EQ(run.bytesFreed, went);
        EXPECT_EQ(run.itemsRemoved, whole ? 1 : 0);
        EXPECT_EQ(run.itemsFailed, whole ? 0 : 1);
    }
}

// An uninstall killed while it empties an application's folder around a file the ignore list
// keeps: the next start records the folder as partly removed with what went, and what stays of it
// is offered as the removed application's leftovers.
TEST_F(RunRecoveryTest, AnUninstallKilledInsideAnAppFolderRecordsWhatWentAndLeavesTheRestOver) {
    constexpr int entries = 40;
    constexpr int diesAtEntry = 15;
    ScanSession scan(Module::applications, std::nullopt, true);
    FindingGroup group(scan.id, FindingCategory::app, "All Applications", std::nullopt, 0);
    // The folder lies on a file system of its own, so each entry asks where that file system's
    // Trash is: the point the run dies at.
    test::MountedTmpfs disk(dir / "disk", "size=4m");
    KESTROVA_REQUIRE_MOUNT(disk);
    for (int i = 0; i < entries; ++i)
        dir.write("disk/bigapp/f" + std::to_string(i), std::string(4096, 'b'));
    const auto kept = dir.write("disk/bigapp/keep-me.db", "k");
    const auto folder = (dir / "disk/bigapp").string();
    const auto settings = dir.write("config/bigapp/settings", "s").string();
    auto app = finding(dir.write("apps/Big.AppImage", "elf"), FindingCategory::app, group.id);
    app.sessionId = scan.id;
    app.bytes = 1 << 20;
    app.metadata = R"({"bundle_id":"org.big.App","store":"appimage"})";
    const int64_t folderBytes = DirectoryWalker::size(folder).bytes;
    {
        auto db = open();
        db->write({}, [&](Connection& c) {
            c.insert(scan);
            c.insert(group);
            c.insert(app);
            c.insert(InstalledApp("org.big.App", "Big", app.path, "1.0", 1000, 0, std::nullopt, std::nullopt,
                                  std::nullopt, InstalledApp::Store::appimage, false, false, false,
                                  std::nullopt, std::nullopt, std::nullopt, Clock::now()));
            c.insert(AppResource("org.big.App", settings, AppResource::Kind::preferences,
                                 DirectoryWalker::size(settings).bytes, false, Clock::now()));
            c.insert(AppResource("org.big.App", folder, AppResource::Kind::support, folderBytes, false,
                                 Clock::now()));
            c.insert(IgnoreRule(std::string(IgnoreList::module(FindingCategory::leftover)), "path",
                                kept.string(), "settings"));
        });
    }
    killedWhere([&](const std::function<void()>& dieHere) {
        auto db = open();
        int asked = 0;
        auto trash = std::make_shared<Trash>(Trash::homeTrashLocation(), SystemFolders::uid(),
                                             [&](const std::string& path) {
                                                 if (++asked == diesAtEntry)
                                                     dieHere();
                                                 return Trash::mountTop(path);
                                             });
        UninstallService::Engines none{Flatpak(dir / "no-flatpak"),
                                       PackageKit(std::string("unix:path=/nonexistent")),
                                       Packages(dir / "no-dpkg"), dir / "no-snap"};
        UninstallService(db, trash, std::chrono::milliseconds(300), none).uninstall({}, scan);
    });

    auto db = open();
    ASSERT_EQ(DirectoryWalker::entryNames(folder)->size(), size_t(entries - diesAtEntry + 2));
    auto recovered = RunRecovery::afterCrash(*db);
    ASSERT_EQ(recovered.interrupted.size(), 1u);
    auto stored = rows(*db);
    for (const auto& path : {app.path, settings}) {
        ASSERT_TRUE(stored.contains(path)) << path;
        EXPECT_TRUE(stored[path].ok) << path;
    }
    const int64_t stays = DirectoryWalker::size(folder).bytes;
    ASSERT_TRUE(stored.contains(folder));
    const auto& row = stored[folder];
    EXPECT_EQ(row.action, CleanupLog::trashed);
    EXPECT_FALSE(row.ok);
    EXPECT_EQ(row.error, std::optional<std::string>(RunRecovery::partlyEmptiedText));
    EXPECT_EQ(row.bytes, folderBytes - stays);
    EXPECT_GT(row.bytes, 0);
    EXPECT_TRUE(fs::exists(kept));
    // The application is gone; what is left of its folder is its leftover, as it now measures.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM installed_app"), 0);
    auto left = db->read([&](Connection& c) { return c.fetchAll<AppResource>("WHERE path = ?", folder); });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].isLeftover);
    EXPECT_EQ(left[0].bytes, stays);
    auto run = *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(recovered.interrupted[0]); });
    EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
    EXPECT_EQ(run.itemsRemoved, 2);
    EXPECT_EQ(run.itemsFailed, 1);
}

// What an interrupted run cannot be shown to have removed is not recorded as removed by it: items
// on a disk no longer mounted stay listed; a file deleted by hand after the kill is logged as not
// found. A run that left no journal (an older version's) counts only what its Trash shows.
TEST_F(RunRecoveryTest, RecoveryRecordsAsRemovedOnlyWhatTheRunCanBeShownToHaveRemoved) {
    enum class Expect { ranRow, foundInTrash, notFound, listed };
    struct Case {
        const char* name;
        bool ownDisk; // the items' folder is a file system of its own, unmounted after the kill
        bool killed;  // a run killed after two items; otherwise a run row left without a journal
        std::vector<Expect> expected;
        bool journalLost = false; // the killed run's journal gone, as a power cut may leave it
        // The killed run's journal zeroed from the line of the items' mount point on: it names only
        // the mount points before it.
        bool journalCut = false;
    };
    using E = Expect;
    const std::vector<Case> cases = {
        {"disk not mounted", true, true, {E::ranRow, E::ranRow, E::listed, E::listed, E::listed, E::listed}},
        {"disk not mounted, journal gone",
         true,
         true,
         {E::listed, E::listed, E::listed, E::listed, E::listed, E::listed},
         true},
        {"disk not mounted, journal zeroed after its first mount points",
         true,
         true,
         {E::listed, E::listed, E::listed, E::listed, E::listed, E::listed},
         false,
         true},
        {"deleted by hand",
         false,
         true,
         {E::ranRow, E::ranRow, E::listed, E::listed, E::notFound, E::listed}},
        {"no journal",
         false,
         false,
         {E::foundInTrash, E::notFound, E::listed, E::listed, E::listed, E::listed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("shown");
        setenv("XDG_DATA_HOME", (here / "share").c_str(), 1);
        std::optional<test::MountedTmpfs> disk;
        if (c.ownDisk) {
            disk.emplace(here / "cache", "size=4m");
            KESTROVA_REQUIRE_MOUNT(*disk);
        }
        ScanSession scan(Module::cleanup, std::nullopt, true);
        FindingGroup group(scan.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        std::vector<Finding> findings;
        for (int i = 0; i < 6; ++i) {
            auto f =
                finding(here.write("cache/" + std::to_string(i), "c"), FindingCategory::systemJunk, group.id);
            f.sessionId = scan.id;
            f.bytes = (6 - i) * 4096; // taken largest first: in this order
            findings.push_back(f);
        }
        CleanupRun left(scan.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                        CleanupRun::Policy::trash);
        left.owner = "999999999 1";
        {
            auto db = open();
            db->write({}, [&](Connection& conn) {
                conn.insert(scan);
                conn.insert(group);
                for (const auto& f : findings)
                    conn.insert(f);
                if (!c.killed)
                    conn.insert(left);
            });
        }
        if (c.killed) {
            killedWhere([&](const std::function<void()>& dieHere) {
                auto db = open();
                CleanupService(db, nullptr)
                    .clean({}, scan, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::trash,
                           [&](const CleanProgressEvent& event) {
                               if (event.done == 2)
                                   dieHere();
                           });
            });
        } else {
            Trash().moveToTrash(findings[0].path);
        }
        for (size_t i = 0; i < findings.size(); ++i)
            if (c.expected[i] == E::notFound)
                fs::remove(findings[i].path);
        if (c.ownDisk) {
            ASSERT_EQ(::umount2((here / "cache").c_str(), MNT_DETACH), 0);
        }
        if (c.journalLost)
            for (const auto& file : RunJournal::in(AppDatabase::folder()))
                fs::remove(file);
        if (c.journalCut)
            for (const auto& file : RunJournal::in(AppDatabase::folder())) {
                std::string text;
                {
                    std::ifstream in(file, std::ios::binary);
                    std::stringstream whole;
                    whole << in.rdbuf();
                    text = whole.str();
                }
                const auto at = text.find("\nM\t" + (here / "cache").string() + "\n");
                ASSERT_NE(at, std::string::npos);
                std::fill(text.begin() + static_cast<std::ptrdiff_t>(at) + 1, text.end(), '\0');
                std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
            }

        auto db = open();
        auto recovered = RunRecovery::afterCrash(*db);
        ASSERT_EQ(recovered.interrupted.size(), 1u);
        auto stored = rows(*db);
        auto stillListed = listed(*db);
        for (size_t i = 0; i < findings.size(); ++i) {
            const auto& path = findings[i].path;
            SCOPED_TRACE(path);
            const auto expected = c.expected[i];
            EXPECT_EQ(stillListed.contains(path), expected == E::listed);
            ASSERT_EQ(stored.contains(path), expected != E::listed);
            if (expected == E::listed)
                continue;
            const auto& row = stored[path];
            EXPECT_EQ(row.action, expected == E::notFound ? CleanupLog::skipped : CleanupLog::trashed);
            EXPECT_EQ(row.ok, expected != E::notFound);
            const std::optional<std::string> detail =
                expected == E::ranRow     ? std::nullopt
                : expected == E::notFound ? std::optional<std::string>(RunRecovery::notFoundText)
                                          : std::optional<std::string>(RunRecovery::foundGoneText);
            EXPECT_EQ(row.error, detail);
        }
        auto run =
            *db->read([&](Connection& conn) { return conn.fetchOne<CleanupRun>(recovered.interrupted[0]); });
        EXPECT_EQ(run.itemsRemoved, std::count_if(c.expected.begin(), c.expected.end(), [](Expect e) {
                      return e == E::ranRow || e == E::foundInTrash;
                  }));
    }
}

// A run's journal is input: each line is checked against the run it claims, whatever its id and
// kind, and one that does not fit (or cannot be stored) is left out with why, the journal set
// aside; the run's other lines are stored all the same and nothing else changes. A journal cut short
// or zeroed by a power cut loses only what it held; one whose run stored all its rows is done.
TEST_F(RunRecoveryTest, EachJournalLineMustFitTheRunItClaims) {
    enum class Expect { listed, journalRow, foundGone, notFound, partly };
    // What B is: a file, a file or folder the scan marked kept, or a folder deleted where it lies.
    enum class Shape { file, keptFile, keptFolder, folder };
    struct Lines {
        RunJournal& journal;
        const std::string& runId;
        const Finding& a;
        const Finding& b;
        const Finding& c;
        const Finding& otherSessions;
        const std::string& otherRowId;
        const std::string& appFile;
        const std::string& aRowId;      // the id of the line of A's removal
        const std::string& goneAppFile; // a file of an application the run removed, not on disk
        AppDatabase& db;
    };
    struct Case {
        const char* name;
        bool bGone; // B was removed from disk after the journal took it
        std::function<void(Lines&)> append;
        const char* reason; // why a line was left out; none when the journal is not set aside
        Expect a, b;
        Shape shape = Shape::file;
        bool uninstall = false; // the run is an uninstall (of the same items: lines are what differs)
        bool stored = false;    // its last write landed before the kill: every row is stored
        std::function<std::string(const Lines&)> raw = nullptr; // a line written by other means
    };
    auto row = [](const Lines& l, const std::optional<std::string>& findingId, const std::string& path,
                  int64_t bytes) {
        CleanupLog log(l.runId, findingId, path, CleanupLog::deleted, bytes, true, std::nullopt);
        return log;
    };
    using E = Expect;
    const std::vector<Case> cases = {
        {"a row id another run uses", true,
         [&](Lines& l) {
             l.journal.taking(l.b.id);
             auto log = row(l, l.b.id, l.b.path, 4096);
             log.id = l.otherRowId;
             l.journal.logged(log);
         },
         "a row id another run uses", E::journalRow, E::foundGone},
        {"a row id used twice in the journal", false,
         [&](Lines& l) {
             auto log = row(l, l.otherSessions.id, l.otherSessions.path, 4096);
             log.id = l.aRowId;
             l.journal.logged(log);
         },
         "a row id used twice", E::journalRow, E::listed},
        {"a removal copied under a new id", false,
         [&](Lines& l) { l.journal.logged(row(l, l.a.id, l.a.path, 4096)); },
         "a second row of an item removed", E::journalRow, E::listed},
        {"a file still on disk", false, [&](Lines& l) { l.journal.logged(row(l, l.b.id, l.b.path, 4096)); },
         "an item still on disk recorded as removed", E::journalRow, E::listed},
        {"a file the scan marked kept, still on disk", false,
         [&](Lines& l) { l.journal.logged(row(l, l.b.id, l.b.path, 4096)); },
         "an item still on disk recorded as removed", E::journalRow, E::listed, Shape::keptFile},
        {"a kept folder still holding what it held", false,
         [&](Lines& l) { l.journal.logged(row(l, l.b.id, l.b.path, 4096)); },
         "an item still on disk recorded as removed", E::journalRow, E::listed, Shape::keptFolder},
        {"a kept folder emptied around what the ignore list keeps", false,
         [&](Lines& l) {
             const std::string kept = l.b.path + "/keep.db";
             l.db.write({}, [&](Connection& conn) {
                 conn.insert(IgnoreRule(std::string(IgnoreList::module(FindingCategory::systemJunk)), "path",
                                        kept, "settings"));
             });
             std::ofstream(kept) << "k";
             fs::remove(l.b.path + "/old");
             l.journal.logged(row(l, l.b.id, l.b.path, 4096));
         },
         nullptr, E::journalRow, E::journalRow, Shape::keptFolder},
        {"a kept folder its application filled again", false,
         [&](Lines& l) {
             fs::remove(l.b.path + "/old");
             const auto line = row(l, l.b.id, l.b.path, 4096);
             l.journal.logged(line);
             const auto at = std::chrono::system_clock::to_time_t(*Clock::date(line.at));
             while (std::time(nullptr) <= at)
                 ::usleep(50000);
             std::ofstream(l.b.path + "/new") << "n";
         },
         nullptr, E::journalRow, E::journalRow, Shape::keptFolder},
        {"a folder deleted where it lies", false,
         [&](Lines& l) {
             l.journal.taking(l.b.id);
             fs::remove(l.b.path + "/0");
             fs::remove(l.b.path + "/1");
         },
         nullptr, E::journalRow, E::partly, Shape::folder},
        {"another session's finding", false,
         [&](Lines& l) { l.journal.logged(row(l, l.otherSessions.id, l.otherSessions.path, 4096)); },
         "a finding that is not its run's", E::journalRow, E::listed},
        {"an application's lines in a cleanup run", false,
         [&](Lines& l) {
             l.journal.gonePath(l.appFile);
             l.journal.goneApp("org.kept.App");
         },
         "an application's file in a run that removes none", E::journalRow, E::listed},
        {"a path outside its item", false,
         [&](Lines& l) { l.journal.logged(row(l, l.c.id, "/etc/passwd", 1000000000000)); },
         "a path that is not its item's", E::journalRow, E::listed},
        {"a negative size", true,
         [&](Lines& l) {
             l.journal.taking(l.b.id);
             l.journal.logged(row(l, l.b.id, l.b.path, -8999999999999999999LL + 1));
         },
         "a negative size", E::journalRow, E::foundGone},
        {"a size that is no 64-bit number", false, nullptr, "a number that is not one", E::journalRow,
         E::listed, Shape::file, false, false,
         [&](const Lines& l) {
             return "L\tfeedface\t+" + l.b.id + "\t" + l.b.path +
                    "\tdeleted\t99999999999999999999\t1\t-\t0\t" + Clock::now() + "\n";
         }},
        {"an application's file of more bytes than any total holds", false,
         [&](Lines& l) {
             l.journal.takingFile(l.a.id, l.appFile);
             CleanupLog log(l.runId, l.a.id, l.appFile, CleanupLog::trashed,
                            std::numeric_limits<int64_t>::max(), false, std::string("moved in part"));
             l.journal.logged(log);
         },
         "more bytes than its item measured", E::journalRow, E::listed, Shape::file, true},
        {"an uninstall killed after its last write", false,
         [&](Lines& l) {
             fs::remove(l.goneAppFile);
             l.journal.gonePath(l.goneAppFile);
             l.journal.ended(CleanupRun::Status::done);
         },
         nullptr, E::journalRow, E::listed, Shape::file, true, true},
        {"zeroed", false, nullptr, nullptr, E::notFound, E::listed},
        {"cut short", true,
         [&](Lines& l) {
             l.journal.taking(l.b.id);
             l.journal.logged(row(l, l.b.id, l.b.path, 4096));
         },
         nullptr, E::journalRow, E::foundGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir here("journal-lines");
        setenv("XDG_DATA_HOME", (here / "share").c_str(), 1);
        ScanSession scan(Module::cleanup, std::nullopt, true);
        ScanSession apps(Module::applications, std::nullopt, true);
        FindingGroup group(scan.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        FindingGroup appGroup(apps.id, FindingCategory::leftover, "Apps", std::nullopt, 0);
        std::vector<Finding> findings;
        for (const char* name : {"a", "b", "c"}) {
            const std::string relative = std::string("cache/") + name;
            const bool folder =
                name == std::string("b") && (c.shape == Shape::keptFolder || c.shape == Shape::folder);
            if (folder && c.shape == Shape::keptFolder)
                here.write(relative + "/old", std::string(4096, 'f'));
            else if (folder)
                for (const char* entry : {"0", "1", "2", "3"})
                    here.write(relative + "/" + entry, std::string(4096, 'f'));
            auto f = finding(folder ? here / relative : here.write(relative, "c"),
                             FindingCategory::systemJunk, group.id);
            f.sessionId = scan.id;
            if (name == std::string("b") && c.shape == Shape::folder)
                f.bytes = DirectoryWalker::size(f.path).bytes;
            if (name == std::string("b") && (c.shape == Shape::keptFile || c.shape == Shape::keptFolder))
                f.metadata = R"({"keep_folder":true})";
            findings.push_back(f);
        }
        auto app = finding(here.write("apps/App.AppImage", "elf"), FindingCategory::leftover, appGroup.id);
        app.sessionId = apps.id;
        const std::string appFile = here.write("config/app/settings", "s").string();
        const std::string goneAppFile = here.write("config/gone/settings", "s").string();
        CleanupRun other(apps.id, std::vector{FindingCategory::leftover}, CleanupRun::Action::uninstall,
                         CleanupRun::Policy::trash);
        other.status = CleanupRun::Status::done;
        CleanupLog otherRow(other.id, std::nullopt, here.path() / "elsewhere", CleanupLog::trashed, 7, true,
                            std::nullopt);
        CleanupRun left(scan.id, std::vector{FindingCategory::systemJunk},
                        c.uninstall ? CleanupRun::Action::uninstall : CleanupRun::Action::clean,
                        c.uninstall ? CleanupRun::Policy::trash : CleanupRun::Policy::delete_);
        left.owner = "999999999 1";
        fs::path journalFile;
        std::string rawText; // whole lines of its own, after those the journal wrote
        {
            auto db = open();
            {
                auto journal = RunJournal::begin(*db, left);
                journalFile = RunJournal::in(AppDatabase::folder()).at(0);
                db->write({}, [&](Connection& conn) {
                    conn.insert(scan);
                    conn.insert(apps);
                    conn.insert(group);
                    conn.insert(appGroup);
                    for (const auto& f : findings)
                        conn.insert(f);
                    conn.insert(app);
                    conn.insert(InstalledApp("org.kept.App", "App", app.path, "1.0", 1000, 0, std::nullopt,
                                             std::nullopt, std::nullopt, InstalledApp::Store::direct, false,
                                             false, false, std::nullopt, std::nullopt, std::nullopt,
                                             Clock::now()));
                    conn.insert(AppResource("org.kept.App", appFile, AppResource::Kind::support, 4096, false,
                                            Clock::now()));
                    conn.insert(AppResource("org.gone.App", goneAppFile, AppResource::Kind::support, 4096,
                                            false, Clock::now()));
                    conn.insert(other);
                    conn.insert(otherRow);
                    conn.insert(left);
                });
                journal.taking(findings[0].id);
                const CleanupLog aRow(left.id, findings[0].id, findings[0].path, CleanupLog::deleted, 4096,
                                      true, std::nullopt);
                journal.logged(aRow);
                fs::remove(findings[0].path);
                Lines lines{journal,     left.id, findings[0], findings[1], findings[2], app,
                            otherRow.id, appFile, aRow.id,     goneAppFile, *db};
                if (c.append)
                    c.append(lines);
                if (c.raw)
                    rawText = c.raw(lines);
                if (c.bGone)
                    fs::remove_all(findings[1].path);
            }
            if (c.stored) {
                // What the run's last write stored, as that write does it.
                const auto contents = *RunJournal::read(journalFile);
                db->write({}, [&](Connection& conn) {
                    left.status = CleanupRun::Status::done;
                    left.finishedAt = Clock::now();
                    left.itemsRemoved = 1;
                    left.bytesFreed = 4096;
                    conn.update(left);
                    CleanupLog::insertAll(contents.rows, conn);
                    conn.execute("DELETE FROM finding WHERE id = ?", findings[0].id);
                    for (const auto& path : contents.gonePaths)
                        conn.execute("DELETE FROM app_resource WHERE path = ?", path);
                });
            }
            // What a power cut leaves: the journal's blocks zeroed, or its last line cut.
            std::string text;
            {
                std::ifstream in(journalFile, std::ios::binary);
                std::stringstream whole;
                whole << in.rdbuf();
                text = whole.str();
            }
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
            text += rawText;
            if (std::string(c.name) == "zeroed")
                text.assign(text.size(), '\0');
            else if (std::string(c.name) == "cut short")
                text.resize(text.size() - 12);
            std::ofstream(journalFile, std::ios::binary | std::ios::trunc) << text;
        }

        auto db = open();
        auto recovered = RunRecovery::afterCrash(*db);
        EXPECT_TRUE(recovered.failures.empty()) << recovered.failures.front();
        EXPECT_EQ(recovered.interrupted, std::vector{left.id});
        auto stored = rows(*db);
        auto stillListed = listed(*db);
        const std::vector<std::pair<const Finding*, Expect>> expected = {
            {&findings[0], c.a}, {&findings[1], c.b}, {&findings[2], E::listed}};
        int64_t freed = 0;
        for (const auto& [f, expect] : expected) {
            SCOPED_TRACE(f->path);
            EXPECT_EQ(stillListed.contains(f->path), expect == E::listed || expect == E::partly);
            ASSERT_EQ(stored.contains(f->path), expect != E::listed);
            if (expect == E::listed)
                continue;
            const auto& log = stored[f->path];
            EXPECT_EQ(log.runId, left.id);
            freed += log.bytes;
            if (expect == E::partly) {
                // What went of it, and the finding keeps what is left.
                const int64_t stays = DirectoryWalker::size(f->path).bytes;
                EXPECT_FALSE(log.ok);
                EXPECT_EQ(log.error, std::optional<std::string>(RunRecovery::partlyEmptiedText));
                EXPECT_EQ(log.bytes, f->bytes - stays);
                EXPECT_GT(log.bytes, 0);
                EXPECT_EQ(stillListed[f->path].bytes, stays);
                continue;
            }
            EXPECT_EQ(log.ok, expect != E::notFound);
            EXPECT_EQ(log.bytes, expect == E::notFound ? 0 : 4096);
            EXPECT_EQ(log.error, expect == E::journalRow ? std::nullopt
                                 : expect == E::foundGone
                                     ? std::optional<std::string>(RunRecovery::foundGoneText)
                                     : std::optional<std::string>(RunRecovery::notFoundText));
        }
        // Nothing else changed: the other session's app and its files, the other run's row.
        EXPECT_FALSE(stored.contains("/etc/passwd"));
        EXPECT_FALSE(stored.contains(appFile));
        EXPECT_TRUE(stillListed.contains(app.path));
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM installed_app WHERE bundle_id = 'org.kept.App'"), 1);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM app_resource WHERE app_bundle_id = 'org.kept.App'"), 1);
        auto otherNow = db->read([&](Connection& conn) { return conn.fetchOne<CleanupLog>(otherRow.id); });
        ASSERT_TRUE(otherNow);
        EXPECT_EQ(otherNow->runId, other.id);
        EXPECT_EQ(otherNow->path, otherRow.path);
        auto run = *db->read([&](Connection& conn) { return conn.fetchOne<CleanupRun>(left.id); });
        EXPECT_EQ(run.status, c.stored ? CleanupRun::Status::done : CleanupRun::Status::interrupted);
        EXPECT_EQ(run.bytesFreed, freed);
        EXPECT_EQ(run.itemsRemoved, std::count_if(stored.begin(), stored.end(), [&](const auto& byPath) {
                      return byPath.second.runId == left.id && byPath.second.ok;
                  }));
        // A journal with a line left out is kept aside with why; otherwise it is gone.
        EXPECT_FALSE(fs::exists(journalFile));
        const fs::path aside = journalFile.string() + RunJournal::setAsideSuffix;
        EXPECT_EQ(fs::exists(aside), c.reason != nullptr);
        if (c.reason) {
            std::ifstream why(aside.string() + ".why");
            std::stringstream whole;
            whole << why.rdbuf();
            const std::string text = whole.str();
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_EQ(recovered.setAside, std::vector{aside.string()});
        }
        EXPECT_TRUE(RunRecovery::afterCrash(*db).interrupted.empty());
    }
}

// One run that cannot be set right (its stored rows' sizes add up past what a total holds) is
// named in the failures and keeps its state; every other run left behind is set right all the
// same, whichever of them comes first.
TEST_F(RunRecoveryTest, ARunThatCannotBeSetRightLeavesTheOthersToBeSetRight) {
    for (bool brokenFirst : {true, false}) {
        SCOPED_TRACE(brokenFirst ? "the broken run first" : "the broken run last");
        test::TempDir here("two-runs");
        setenv("XDG_DATA_HOME", (here / "share").c_str(), 1);
        ScanSession scan(Module::cleanup, std::nullopt, true);
        FindingGroup group(scan.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
        auto f = finding(here.write("cache/item", "c"), FindingCategory::systemJunk, group.id);
        f.sessionId = scan.id;
        auto leftRun = [&] {
            CleanupRun run(scan.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                           CleanupRun::Policy::delete_);
            run.owner = "999999999 1";
            return run;
        };
        CleanupRun broken = leftRun();
        CleanupRun fine = leftRun();
        std::vector<CleanupLog> brokenRows;
        for (const char* name : {"/nowhere/1", "/nowhere/2"})
            brokenRows.emplace_back(broken.id, std::nullopt, name, CleanupLog::deleted,
                                    5'000'000'000'000'000'000, true, std::nullopt);
        {
            auto db = open();
            auto journal = RunJournal::begin(*db, fine);
            db->write({}, [&](Connection& conn) {
                conn.insert(scan);
                conn.insert(group);
                conn.insert(f);
                conn.insert(brokenFirst ? broken : fine);
                conn.insert(brokenFirst ? fine : broken);
                CleanupLog::insertAll(brokenRows, conn);
            });
            journal.taking(f.id);
            journal.logged(CleanupLog(fine.id, f.id, f.path, CleanupLog::deleted, 4096, true, std::nullopt));
            fs::remove(f.path);
        }

        auto db = open();
        const auto recovered = RunRecovery::afterCrash(*db);
        EXPECT_EQ(recovered.interrupted, std::vector{fine.id});
        EXPECT_EQ(recovered.failures.size(), 1u);
        const auto fineNow = *db->read([&](Connection& conn) { return conn.fetchOne<CleanupRun>(fine.id); });
        EXPECT_EQ(fineNow.status, CleanupRun::Status::interrupted);
        EXPECT_EQ(fineNow.itemsRemoved, 1);
        EXPECT_EQ(rows(*db)[f.path].runId, fine.id);
        EXPECT_FALSE(listed(*db).contains(f.path));
        const auto brokenNow =
            *db->read([&](Connection& conn) { return conn.fetchOne<CleanupRun>(broken.id); });
        EXPECT_EQ(brokenNow.status, CleanupRun::Status::running);
    }
}

// A kill between writing an item's Trash record and moving the item leaves a record without its
// entry, and the Trash would list the item as trashed while it is in place; a kill between making a
// record and writing it leaves an empty one; a Trash entry deleted for good keeps its record until
// the last step. The next start takes away such records of the run it sets right, an uninstall's
// application files included, and no other.
TEST_F(RunRecoveryTest, TrashRecordsARunLeftWithoutTheirEntryAreCleared) {
    enum class Left { itemsRecord, emptyRecord, deletedEntrysRecord, appFilesRecord };
    for (const Left left :
         {Left::itemsRecord, Left::emptyRecord, Left::deletedEntrysRecord, Left::appFilesRecord}) {
        SCOPED_TRACE(static_cast<int>(left));
        test::TempDir here("records");
        setenv("XDG_DATA_HOME", (here / "share").c_str(), 1);
        const fs::path trash = Trash::homeTrashLocation();
        fs::create_directories(trash / "info");
        fs::create_directories(trash / "files");
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
        auto record = [&](const std::string& name, const fs::path& path) {
            std::ofstream(trash / "info" / (name + ".trashinfo"))
                << "[Trash Info]\nPath=" << path.string() << "\nDeletionDate=" << stamp << "\n";
            return trash / "info" / (name + ".trashinfo");
        };
        const auto other = here.write("elsewhere/other.bin", "o");
        const auto othersRecord = record("other.bin", other);

        ScanSession scan(left == Left::appFilesRecord ? Module::applications : Module::cleanup, std::nullopt,
                         true);
        const FindingCategory category = left == Left::appFilesRecord        ? FindingCategory::app
                                         : left == Left::deletedEntrysRecord ? FindingCategory::trash
                                                                             : FindingCategory::systemJunk;
        FindingGroup group(scan.id, category, "Group", std::nullopt, 0);
        fs::path item = left == Left::deletedEntrysRecord ? trash / "files/old.txt"
                        : left == Left::appFilesRecord    ? here.write("apps/App.AppImage", "elf")
                                                          : here.write("cache/item.bin", "i");
        auto f = finding(item, category, group.id);
        f.sessionId = scan.id;
        const auto appFile = here.write("config/app/settings", "s");
        fs::path orphan;
        switch (left) {
        case Left::itemsRecord:
            orphan = record("item.bin", item);
            break;
        case Left::emptyRecord:
            orphan = trash / "info/item.bin.trashinfo";
            std::ofstream{orphan};
            break;
        case Left::deletedEntrysRecord:
            orphan = record("old.txt", here.path() / "old.txt");
            break;
        case Left::appFilesRecord:
            orphan = record("settings", appFile);
            break;
        }
        CleanupRun run(scan.id, std::vector{category},
                       left == Left::appFilesRecord ? CleanupRun::Action::uninstall
                                                    : CleanupRun::Action::clean,
                       CleanupRun::Policy::trash);
        run.owner = "999999999 1";
        {
            auto db = open();
            // Only the uninstall is cut short with a journal: it names the file it was moving.
            std::optional<RunJournal> journal;
            if (left == Left::appFilesRecord)
                journal = RunJournal::begin(*db, run);
            db->write({}, [&](Connection& conn) {
                conn.insert(scan);
                conn.insert(group);
                conn.insert(f);
                conn.insert(AppResource("org.cut.App", appFile.string(), AppResource::Kind::support,
                                        DirectoryWalker::size(appFile.string()).bytes, false, Clock::now()));
                conn.insert(run);
            });
            if (journal) {
                journal->taking(f.id);
                journal->takingFile(f.id, appFile.string());
            }
        }

        auto db = open();
        const auto recovered = RunRecovery::afterCrash(*db);
        EXPECT_EQ(recovered.interrupted, std::vector{run.id});
        EXPECT_FALSE(fs::exists(orphan));
        EXPECT_TRUE(fs::exists(othersRecord));
        if (left != Left::deletedEntrysRecord) {
            EXPECT_TRUE(fs::exists(item));
            EXPECT_TRUE(listed(*db).contains(item.string()));
        }
    }
}

// A run cut short gets its run-log file at the next start, from the same writer as a run that
// ended, listing what it did: a Cleanup under each policy and an uninstall whose AppImage went to
// the Trash, each killed half-way with its rows only in its journal. An uninstall's rows keep their
// application's category, as the uninstall writes them, so the history counts the application.
TEST_F(RunRecoveryTest, AKilledRunGetsItsRunLogListingWhatItDid) {
    // Each row's line is written as it comes, however loaded the machine: a line kept back for a
    // slow disk is lost with the kill, and its item then measured rather than listed as the run did.
    const auto slowBefore = RunJournal::slowWrite;
    RunJournal::slowWrite = std::chrono::hours(1);
    struct Restore {
        std::chrono::nanoseconds before;
        ~Restore() { RunJournal::slowWrite = before; }
    } restore{slowBefore};
    enum class Kind { trash, delete_, uninstall };
    for (Kind kind : {Kind::trash, Kind::delete_, Kind::uninstall}) {
        SCOPED_TRACE(kind == Kind::trash ? "trash" : kind == Kind::delete_ ? "delete" : "uninstall");
        test::TempDir here("logged");
        setenv("XDG_DATA_HOME", (here / "share").c_str(), 1);
        const bool uninstall = kind == Kind::uninstall;
        ScanSession scan(uninstall ? Module::applications : Module::cleanup, std::nullopt, true);
        const auto category = uninstall ? FindingCategory::app : FindingCategory::systemJunk;
        FindingGroup group(scan.id, category, "Group", std::nullopt, 0);
        std::vector<Finding> findings;
        std::vector<InstalledApp> apps;
        for (int i = 0; i < (uninstall ? 3 : 6); ++i) {
            const std::string name = uninstall ? "App" + std::to_string(i) : "f" + std::to_string(i);
            auto f = finding(here.write((uninstall ? "apps/" + name + ".AppImage" : "cache/" + name), "x"),
                             category, group.id);
            f.sessionId = scan.id;
            if (uninstall) {
                f.metadata = R"({"bundle_id":"org.)" + name + R"(","store":"appimage"})";
                apps.emplace_back("org." + name, name, f.path, "1.0", 4096, 0, std::nullopt, std::nullopt,
                                  std::nullopt, InstalledApp::Store::appimage, false, false, false,
                                  std::nullopt, std::nullopt, std::nullopt, Clock::now());
            }
            findings.push_back(f);
        }
        {
            auto db = open();
            db->write({}, [&](Connection& c) {
                c.insert(scan);
                c.insert(group);
                for (const auto& f : findings)
                    c.insert(f);
                for (const auto& app : apps)
                    c.insert(app);
            });
        }
        const int killedAt = uninstall ? 1 : 3;
        killedWhere([&](const std::function<void()>& dieHere) {
            auto db = open();
            auto dies = [&](const CleanProgressEvent& event) {
                if (event.done == killedAt)
                    dieHere();
            };
            if (uninstall) {
                UninstallService::Engines none{Flatpak(here / "no-flatpak"),
                                               PackageKit(std::string("unix:path=/nonexistent")),
                                               Packages(here / "no-dpkg"), here / "no-snap"};
                UninstallService(db, std::make_shared<Trash>(), std::chrono::milliseconds(300), none)
                    .uninstall({}, scan, dies);
            } else {
                CleanupService(db, nullptr)
                    .clean({}, scan, std::vector{category},
                           kind == Kind::trash ? CleanupRun::Policy::trash : CleanupRun::Policy::delete_,
                           dies);
            }
        });

        auto db = open();
        ASSERT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log"), 0) << "rows were stored before the kill";
        const fs::path logs = here / "logs";
        const auto recovered = RunRecovery::afterCrash(*db, logs);
        ASSERT_EQ(recovered.interrupted.size(), 1u);
        const auto run =
            *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(recovered.interrupted[0]); });
        EXPECT_EQ(run.status, CleanupRun::Status::interrupted);
        std::vector<std::string> gone;
        for (const auto& f : findings)
            if (!fs::exists(f.path))
                gone.push_back(f.path);
        ASSERT_EQ(gone.size(), size_t(killedAt));
        EXPECT_EQ(run.itemsRemoved, killedAt);
        EXPECT_EQ(run.bytesFreed, killedAt * 4096);

        ASSERT_TRUE(run.logPath);
        EXPECT_EQ(fs::path(*run.logPath).parent_path(), logs);
        std::ifstream file(*run.logPath);
        ASSERT_TRUE(file) << *run.logPath;
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "status interrupted \u00b7 removed " + std::to_string(killedAt) +
                                " \u00b7 skipped 0 \u00b7 failed 0 \u00b7 freed " +
                                Format::bytes(killedAt * 4096));
        const auto stored = db->read([&](Connection& c) {
            return c.fetchAll<CleanupLog>("WHERE run_id = ? ORDER BY at ASC", run.id);
        });
        ASSERT_EQ(stored.size(), gone.size());
        const std::string action = kind == Kind::delete_ ? CleanupLog::deleted : CleanupLog::trashed;
        for (const auto& path : gone) {
            std::string size = Format::bytes(4096);
            size.resize(10, ' ');
            const std::string line =
                "ok   " + action + std::string(8 - action.size(), ' ') + " " + size + " " + path;
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        for (const auto& row : stored)
            EXPECT_EQ(row.category, uninstall ? std::optional<std::string>("app") : std::nullopt) << row.path;
        // The next start has nothing more to write, and the file stays the run's.
        RunRecovery::afterCrash(*db, logs);
        EXPECT_EQ(std::distance(fs::directory_iterator(logs), fs::directory_iterator()), 1);
    }
}

// An interrupted run recorded without a run-log file (set right by an older version, or when its
// file found no room) gets one at the next start that can write it; one the folder refuses is left
// without a path, and the start goes on.
TEST_F(RunRecoveryTest, AnInterruptedRunWithoutItsRunLogGetsOneAtAStartThatCanWriteIt) {
    CleanupRun old(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                   CleanupRun::Policy::trash);
    old.status = CleanupRun::Status::interrupted;
    old.itemsRemoved = 1;
    old.bytesFreed = 8192;
    old.finishedAt = old.startedAt;
    CleanupRun ended(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                     CleanupRun::Policy::trash);
    ended.status = CleanupRun::Status::done;
    const CleanupLog row(old.id, std::nullopt, (dir / "cache/old").string(), CleanupLog::trashed, 8192, true,
                         std::nullopt);
    auto db = open();
    db->write({}, [&](Connection& c) {
        c.insert(session);
        c.insert(old);
        c.insert(ended);
        c.insert(row);
    });
    const auto readRun = [&](const std::string& id) {
        return *db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(id); });
    };

    // A file where the folder should be.
    const auto blocked = dir.write("blocked", "not a folder");
    EXPECT_EQ(RunRecovery::writeMissingLogs(*db, blocked / "logs"), 0);
    EXPECT_TRUE(RunRecovery::afterCrash(*db, blocked / "logs").failures.empty());
    EXPECT_FALSE(readRun(old.id).logPath);

    const auto recovered = RunRecovery::afterCrash(*db, dir / "logs");
    EXPECT_TRUE(recovered.interrupted.empty()) << "a run already set right is not set right again";
    const auto now = readRun(old.id);
    ASSERT_TRUE(now.logPath);
    std::ifstream file(*now.logPath);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), LogExport::text(now, std::vector{row}));
    EXPECT_NE(text.str().find("status interrupted \u00b7 removed 1"), std::string::npos);
    // A run that ended is the live run's to log.
    EXPECT_FALSE(readRun(ended.id).logPath);
    EXPECT_EQ(RunRecovery::writeMissingLogs(*db, dir / "logs"), 0);
}

} // namespace
} // namespace kestrova
