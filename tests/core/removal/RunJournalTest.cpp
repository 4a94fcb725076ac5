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
#include <string>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Where each write of the journal waits for the disk, several items are named in one write and
// the rows of those already touched wait for the next. A batch of rows stored in between lets the
// journal write over what the database holds (on btrfs): never over the line of an item named and
// not touched yet, which a kill after its removal would otherwise leave with no trace of the run.
TEST(RunJournalTest, ABatchStoredBeforeTheItemsNamedWithItAreTouchedKeepsTheirLines) {
    test::TempDir here("journal");
    test::MountedBtrfs disk(here / "disk.img", here / "data");
    KESTROVA_REQUIRE_MOUNT(disk);
    ::setenv("XDG_DATA_HOME", (here / "data").c_str(), 1);
    const auto slowBefore = RunJournal::slowWrite;
    RunJournal::slowWrite = {};

    auto db = AppDatabase::onDisk();
    ScanSession session(Module::cleanup, std::nullopt, true);
    CleanupRun run(session.id, std::vector{FindingCategory::systemJunk}, CleanupRun::Action::clean,
                   CleanupRun::Policy::delete_);
    auto journal = RunJournal::begin(*db, run);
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

} // namespace
} // namespace kestrova
