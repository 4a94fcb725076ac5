#include "removal/RunJournal.h"
#include "database/AppDatabase.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/ScanSession.h"
#include "support/MountedBtrfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A run's journal beside its database, on a btrfs disk of its own.
struct JournalOnBtrfs {
    test::TempDir here{"journal"};
    test::MountedBtrfs disk{here / "disk.img", here / "data"};
    std::shared_ptr<AppDatabase> db;
    CleanupRun run;
    RunJournal journal;
    // Once the disk is known to be mounted.
    void begin() {
        ::setenv("XDG_DATA_HOME", (here / "data").c_str(), 1);
        db = AppDatabase::onDisk();
        ScanSession session(Module::cleanup, std::nullopt, true);
        run = CleanupRun(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                         CleanupRun::Policy::delete_);
        journal = RunJournal::begin(*db, run);
    }
};

// Where each write of the journal waits for the disk, several items are named in one write and
// the rows of those already touched wait for the next. A batch of rows stored in between lets the
// journal write over what the database holds (on btrfs): never over the line of an item named and
// not touched yet, which a kill after its removal would otherwise leave with no trace of the run.
TEST(RunJournalTest, ABatchStoredBeforeTheItemsNamedWithItAreTouchedKeepsTheirLines) {
    JournalOnBtrfs on;
    KESTROVA_REQUIRE_MOUNT(on.disk);
    const auto slowBefore = RunJournal::slowWrite;
    RunJournal::slowWrite = {};
    on.begin();
    auto& journal = on.journal;
    const auto& run = on.run;
    ASSERT_TRUE(journal.active());
    ASSERT_TRUE(journal.makeRoom(4, 64));
    auto row = [&](const std::string& id) {
        return CleanupLog(run.id, id, "/cache/" + id, CleanupLog::deleted, 100, true, std::nullopt);
    };

    ASSERT_TRUE(journal.taking(std::vector<std::string>{"a", "b", "c"}));
    // The batch taken now holds no row of them; it lands before any of them is touched.
    journal.stored(journal.mark());
    journal.logged(row("a"));
    journal.logged(row("b"));
    ASSERT_TRUE(journal.taking(std::string("d")));

    const auto files = RunJournal::in(AppDatabase::folder());
    ASSERT_EQ(files.size(), 1u);
    const auto contents = RunJournal::read(files.front());
    RunJournal::slowWrite = slowBefore;
    ASSERT_TRUE(contents);
    for (const char* id : {"c", "d"})
        EXPECT_TRUE(contents->taken.contains(id)) << id << " was named and its line is gone";
    std::vector<std::string> rows;
    for (const auto& written : contents->rows)
        rows.push_back(*written.findingId);
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "b"}));
    journal.remove();
}

// The start gives back what a killed run's journal holds beyond its lines, for its rows to find
// room on a full disk: the room taken ahead, and the lines written over once stored. Whatever it
// cuts, the journal reads the same after.
TEST(RunJournalTest, TrimmedItReadsAsBeforeAndHoldsLess) {
    struct Case {
        const char* name;
        // A batch is stored after this many rows, and the journal writes over them (0: never).
        int storedAfter;
        int rows;
    };
    for (const Case& c : {Case{"room taken ahead", 0, 40}, Case{"lines written over", 300, 310}}) {
        SCOPED_TRACE(c.name);
        JournalOnBtrfs on;
        KESTROVA_REQUIRE_MOUNT(on.disk);
        on.begin();
        auto& journal = on.journal;
        const auto& run = on.run;
        ASSERT_TRUE(journal.active());
        for (int i = 0; i < c.rows; ++i) {
            const std::string id = "finding-" + std::to_string(i);
            ASSERT_TRUE(journal.makeRoom(1, 64));
            ASSERT_TRUE(journal.taking(id));
            journal.logged(CleanupLog(run.id, id, "/cache/" + id + std::string(200, 'p'), CleanupLog::deleted,
                                      100, true, std::nullopt));
            if (i + 1 == c.storedAfter)
                journal.stored(journal.mark());
        }
        const auto files = RunJournal::in(AppDatabase::folder());
        ASSERT_EQ(files.size(), 1u);
        const auto before = RunJournal::read(files.front());
        ASSERT_TRUE(before);
        struct stat held {};
        ASSERT_EQ(::stat(files.front().c_str(), &held), 0);

        EXPECT_TRUE(RunJournal::trim(files.front()));
        struct stat trimmed {};
        ASSERT_EQ(::stat(files.front().c_str(), &trimmed), 0);
        EXPECT_LT(trimmed.st_blocks, held.st_blocks);
        const auto after = RunJournal::read(files.front());
        ASSERT_TRUE(after);
        EXPECT_EQ(after->runId, before->runId);
        EXPECT_EQ(after->taken, before->taken);
        std::vector<std::string> rowsBefore, rowsAfter;
        for (const auto& row : before->rows)
            rowsBefore.push_back(row.id);
        for (const auto& row : after->rows)
            rowsAfter.push_back(row.id);
        EXPECT_EQ(rowsAfter, rowsBefore);
        EXPECT_EQ(static_cast<int>(rowsAfter.size()), c.rows - c.storedAfter);
        journal.remove();
    }
}

} // namespace
} // namespace kestrova
