/*
 * Stores cleanup runs and their log rows, exports them with LogExport::write into a temporary
 * folder, and compares the file's name, text and recorded path with what is expected. The export
 * reads what the database holds, so runs and rows must be stored before it is called. Its record
 * of the path, kept in the run's logPath, is what lets a later export find the same file again.
 * The remaining tests cover two runs competing for one name, a record the database refuses, and a
 * run that does not exist.
 */
#include "cleanup/LogExport.h"

#include "support/SessionFixture.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class LogExportTest : public ::testing::Test {
protected:
    // Stores a run with fixed totals that do not depend on any row, so the tests can tell the
    // header's figures from the rows' own. Passing std::nullopt gives a run without a finish time.
    CleanupRun addRun(std::optional<std::string> finished = "2025-03-14T09:27:05Z") {
        CleanupRun run(fixture.session.id, std::vector{FindingCategory::systemJunk},
                       CleanupRun::Action::clean, CleanupRun::Policy::trash);
        run.startedAt = "2025-03-14T09:26:53Z";
        run.finishedAt = std::move(finished);
        run.status = CleanupRun::Status::partial;
        run.itemsRemoved = 2;
        run.itemsFailed = 1;
        run.bytesFreed = 2504096;
        fixture.db->write({}, [&](Connection& c) { c.insert(run); });
        return run;
    }
    // Sets the time after construction, so each test decides the order of its rows instead of
    // relying on the clock.
    void addRow(const CleanupRun& run, std::string at, std::string action, int64_t bytes, bool ok,
                std::string path, std::optional<std::string> error = std::nullopt) {
        CleanupLog row(run.id, std::nullopt, std::move(path), std::move(action), bytes, ok, std::move(error));
        row.at = std::move(at);
        fixture.db->write({}, [&](Connection& c) { c.insert(row); });
    }
    // Reads the path from the database, because the CleanupRun a test holds is a copy made before
    // the export. The run must be stored, as the fetched value is dereferenced.
    std::optional<std::string> logPath(const CleanupRun& run) {
        return fixture.db->read([&](Connection& c) { return c.fetchOne<CleanupRun>(run.id)->logPath; });
    }

    test::TempDir dir;
    test::SessionFixture fixture;
};

TEST_F(LogExportTest, WritesTheRunLogByteForByteAndRecordsItsPath) {
    auto run = addRun();
    // Stored out of order: the file lists rows by their time.
    addRow(run, "2025-03-14T09:26:56Z", "failed", 4096, false, "/home/user/Library/Caches/Locked",
           "Operation not permitted");
    addRow(run, "2025-03-14T09:26:54Z", "trashed", 2500000, true, "/home/user/Library/Caches/ToolCache");
    addRow(run, "2025-03-14T09:26:55Z", "deleted", 4096, true, "/home/user/Library/Logs/tool.log");

    auto folder = dir / "Logs/Wox Quorvanel";
    auto file = LogExport::write(*fixture.db, run.id, folder);
    // The name is the start time with its colons turned into hyphens, then the action: 09:26:53
    // becomes 09-26-53.
    EXPECT_EQ(file, folder / "2025-03-14T09-26-53Z-clean.log");
    // Sizes are decimal: 2504096 bytes show as 2.5 MB and 4096 as 4 KB. The freed total is 2500000
    // + 4096, without the failed row's 4096. The columns are padded to 4, 8 and 10 characters,
    // each followed by a space.
    EXPECT_EQ(test::readText(file),
              "Wox Quorvanel clean 2025-03-14T09:26:53Z \u2192 2025-03-14T09:27:05Z\n"
              "status partial \u00b7 removed 2 \u00b7 skipped 0 \u00b7 failed 1 \u00b7 freed 2.5 MB\n"
              "\n"
              "ok   trashed  2.5 MB     /home/user/Library/Caches/ToolCache\n"
              "ok   deleted  4 KB       /home/user/Library/Logs/tool.log\n"
              "FAIL failed   4 KB       /home/user/Library/Caches/Locked  (Operation not permitted)\n");
    EXPECT_EQ(logPath(run), file.string());

    // Writing again rewrites the same file with the current rows.
    addRow(run, "2025-03-14T09:26:57Z", "uninstalled", 0, true, "/x", "");
    EXPECT_EQ(LogExport::write(*fixture.db, run.id, folder), file);
    // The action column holds 8 characters, so "uninstalled" is cut to "uninstal". The row comes
    // last because its time is the latest.
    EXPECT_TRUE(test::readText(file).ends_with("ok   uninstal 0 bytes    /x  ()\n"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A task's row names the task as the user knows it; the stored key stays as it was.
    addRow(run, "2025-03-14T09:26:58Z", "ran", 0, true, "task://flush_dns");
    LogExport::write(*fixture.db, run.id, folder);
    EXPECT_TRUE(test::readText(file).ends_with("ok   ran      0 bytes    Flush DNS cache\n"));
}

TEST_F(LogExportTest, AnUnfinishedRunWithoutRowsGivesTheHeaderOnly) {
    auto run = addRun(std::nullopt);
    auto file = LogExport::write(*fixture.db, run.id, dir.path());
    // With no rows, the totals can only come from the run itself. The missing finish time leaves
    // nothing after the arrow and its space, and the blank line that ends the header is still
    // written.
    EXPECT_EQ(test::readText(file),
              "Wox Quorvanel clean 2025-03-14T09:26:53Z \u2192 \n"
              "status partial \u00b7 removed 2 \u00b7 skipped 0 \u00b7 failed 1 \u00b7 freed 2.5 MB\n\n");
}

TEST_F(LogExportTest, RunsOfTheSameSecondAndActionKeepTheirOwnFiles) {
    auto first = addRun();
    auto second = addRun();
    addRow(first, "2025-03-14T09:26:54Z", "deleted", 1, true, "/first");
    addRow(second, "2025-03-14T09:26:54Z", "deleted", 1, true, "/second");
    // Both runs lead to the same base name, so the order of these calls matters: the first to be
    // written gets the plain name and the other the suffix -2.
    auto a = LogExport::write(*fixture.db, first.id, dir.path());
    auto b = LogExport::write(*fixture.db, second.id, dir.path());
    EXPECT_EQ(a.filename(), "2025-03-14T09-26-53Z-clean.log");
    EXPECT_EQ(b.filename(), "2025-03-14T09-26-53Z-clean-2.log");
    EXPECT_NE(test::readText(a).find("/first"), std::string::npos);
    EXPECT_NE(test::readText(b).find("/second"), std::string::npos);
    // Exporting again must return to the path recorded for this run, not count on to a third name.
    EXPECT_EQ(LogExport::write(*fixture.db, second.id, dir.path()), b);
}

// The file is written but the database takes no record of it (its disk full, say): the file goes
// again, or the next try, not finding it the run's own, would write a second one beside it.
TEST_F(LogExportTest, AFileWhosePathCouldNotBeRecordedGoesAndTheNextTryWritesTheSameName) {
    auto run = addRun();
    addRow(run, "2025-03-14T09:26:54Z", "deleted", 4096, true, "/home/user/.cache/tool");
    fixture.db->write({}, [](Connection& c) {
        // Makes only updates of log_path fail, so the run and its row can still be read. A TEMP
        // trigger belongs to the connection that created it, so this relies on the export
        // recording the path through that same connection.
        c.executeScript("CREATE TEMP TRIGGER no_record BEFORE UPDATE OF log_path ON cleanup_run "
                        "BEGIN SELECT RAISE(ABORT, 'no room'); END;");
    });
    EXPECT_ANY_THROW(LogExport::write(*fixture.db, run.id, dir.path()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
    EXPECT_FALSE(logPath(run));

    // The trigger has to go before the retry, or recording the path would fail again.
    fixture.db->write({}, [](Connection& c) { c.executeScript("DROP TRIGGER no_record;"); });
    // The plain name, without -2, shows that the failed try left nothing behind that takes the
    // name.
    EXPECT_EQ(LogExport::write(*fixture.db, run.id, dir.path()), dir / "2025-03-14T09-26-53Z-clean.log");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(LogExportTest, AnUnknownRunFailsAndCreatesNothing) {
    auto folder = dir / "never";
    try {
        LogExport::write(*fixture.db, "no-such-run", folder);
        // Reached only if the export returns normally; without it, a missing exception would go
        // unnoticed.
        FAIL() << "expected a failure";
    } catch (const SQLite::Exception& error) {
        EXPECT_STREQ(error.what(), "run no-such-run not found");
        EXPECT_EQ(error.getErrorCode(), 1);
    }
    // The run must be looked up before the folder is made, or a wrong id would leave an empty
    // folder behind.
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(LogExportTest, TheFolderIsTheUsersStateFolder) {
    // XDG_STATE_HOME must be set by the time this runs, since std::getenv gives null for an unset
    // variable and no path can be built from that.
    EXPECT_EQ(LogExport::folder(), fs::path(std::getenv("XDG_STATE_HOME")) / "Wox Quorvanel");
}

} // namespace
} // namespace kestrova
