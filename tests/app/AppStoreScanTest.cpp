// Scans through the application state over a fixture home: every module, the Omnisweep sequence,
// stopping, starting over, scan generations, reloading and the disk-map levels.
#include "StoreFixture.h"
#include "database/DiskReserve.h"
#include "support/ChildTestRun.h"
#include "support/FullDisk.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova::app::test {
namespace {

// The tests here start from a booted store over a freshly built home. Those that need a scanner to
// wait or fail change a copy of the environment, build a second store from it and boot again over
// the same home.
class AppStoreScanTest : public StoreFixture {
protected:
    void SetUp() override {
        buildHome();
        boot();
    }
    // Reads the stored row afresh on each call, so a test can compare the database with the
    // session its run holds in memory. Most callers dereference the result directly, so the id
    // must belong to a session already written.
    std::optional<ScanSession> row(const std::string& id) {
        return store->db()->read([&](Connection& c) { return c.fetchOne<ScanSession>(id); });
    }
    // A set drops how many findings there are: the tests that use it ask only whether a category
    // turned up.
    std::set<FindingCategory> categoriesOf(Module module) {
        std::set<FindingCategory> found;
        for (const auto& finding : findings(module))
            found.insert(finding.category);
        return found;
    }
};

TEST_F(AppStoreScanTest, EveryModuleScansTheFixtureHomeIntoResults) {
    // The section shown in the app and the module stored in the session row are separate enums,
    // and heapwise is stored as clutter. The expected categories are a lower bound, as further
    // ones in the same scan do not fail the test.
    struct Case {
        Module module;
        kestrova::Module stored;
        std::set<FindingCategory> expected;
    } cases[] = {
        {Module::cleanup, kestrova::Module::cleanup, {FindingCategory::systemJunk, FindingCategory::trash}},
        {Module::protection, kestrova::Module::protection, {FindingCategory::malware}},
        {Module::performance,
         kestrova::Module::performance,
         {FindingCategory::loginItem, FindingCategory::maintenanceTask}},
        {Module::applications, kestrova::Module::applications, {FindingCategory::app}},
        {Module::heapwise, kestrova::Module::clutter, {FindingCategory::duplicate}},
    };
    // The five scans share one store and database, so each later one runs with the earlier
    // sessions' rows already present.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(design::AppModules::rawValue(c.module)));
        scanAndWait(c.module);
        auto* run = store->run(c.module);
        EXPECT_EQ(run->phase(), ModuleRun::Phase::results);
        // The streamed message is evaluated only when the expectation fails, which is when there
        // is an error to dereference.
        EXPECT_FALSE(run->error()) << *run->error();
        ASSERT_TRUE(run->session());
        // The end of a scan has to reach both places: the run's own session and the row in the
        // database.
        EXPECT_EQ(run->session()->status, ScanSession::Status::done);
        EXPECT_EQ(row(run->session()->id)->status, ScanSession::Status::done);
        EXPECT_EQ(run->session()->module, c.stored);
        // The whole map is compared, so a scan of one module must leave exactly one entry, its
        // own.
        EXPECT_EQ(run->moduleProgress(), (std::map<Module, std::string>{{c.module, "Done"}}));
        for (auto category : c.expected)
            EXPECT_TRUE(categoriesOf(c.module).contains(category)) << rawValue(category);
    }
    // Heapwise records the folder it scanned, here the home. An Omnisweep session, checked in the
    // next test, has no location.
    EXPECT_EQ(store->run(Module::heapwise)->session()->location, home.string());
    // Scanning the same five modules one by one does not count as an Omnisweep.
    EXPECT_FALSE(store->lastOmnisweepAt());
}

TEST_F(AppStoreScanTest, OmnisweepScansItsFiveModulesInOrderInOneSession) {
    auto* run = store->run(Module::omnisweep);
    std::vector<std::map<Module, std::string>> seen;
    // Each signal stores a copy of the map as it was at that moment. Reading the map after the
    // scan would show only the final "Done" entries and lose the order.
    QObject::connect(run, &ModuleRun::moduleProgressChanged, [&] { seen.push_back(run->moduleProgress()); });
    scanAndWait(Module::omnisweep);

    ASSERT_EQ(run->phase(), ModuleRun::Phase::results);
    EXPECT_EQ(run->session()->module, kestrova::Module::omnisweep);
    EXPECT_FALSE(run->session()->location);
    EXPECT_TRUE(store->lastOmnisweepAt());
    const std::vector<Module> order{Module::cleanup, Module::protection, Module::performance,
                                    Module::applications, Module::heapwise};
    // Each module goes to "Scanning" and to "Done" before the next one starts.
    ASSERT_EQ(seen.size(), 2 * order.size());
    // Entry 2i is the start of step i and 2i + 1 its end. For i = 1, seen[2] has protection at
    // "Scanning", and seen[3] has it at "Done" with two entries, cleanup and protection. The size
    // check shows that a module gets its entry only when its turn comes.
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(seen[2 * i].at(order[i]), "Scanning");
        EXPECT_EQ(seen[2 * i + 1].at(order[i]), "Done");
        EXPECT_EQ(seen[2 * i + 1].size(), i + 1);
    }
    // One category from each of the five modules, all read from the one Omnisweep session.
    const auto categories = categoriesOf(Module::omnisweep);
    for (auto category : {FindingCategory::systemJunk, FindingCategory::malware, FindingCategory::loginItem,
                          FindingCategory::app, FindingCategory::duplicate})
        EXPECT_TRUE(categories.contains(category)) << rawValue(category);
    // The steps write into the shared session and open no rows of their own.
    EXPECT_EQ(rows<ScanSession>().size(), 1u);
}

TEST_F(AppStoreScanTest, ExcludedMalwareSkipsProtectionAndExcludedKindsSkipClutter) {
    // The exclusions are set before the scan, because the test is about what the scan leaves out,
    // not about hiding findings it has made.
    store->setExcluded(FindingCategory::malware, true);
    store->setExcluded(FindingCategory::duplicate, true);
    scanAndWait(Module::omnisweep);
    auto* run = store->run(Module::omnisweep);
    // An excluded step still ends as "Done", so the sequence and its progress look the same as in
    // a full scan.
    EXPECT_EQ(run->moduleProgress().at(Module::protection), "Done");
    EXPECT_TRUE(findings(Module::omnisweep, FindingCategory::malware).empty());
    EXPECT_TRUE(findings(Module::omnisweep, FindingCategory::duplicate).empty());
    // System junk must still be found, otherwise the two empty lists above could come from a scan
    // that found nothing at all.
    EXPECT_FALSE(findings(Module::omnisweep, FindingCategory::systemJunk).empty());
}

TEST_F(AppStoreScanTest, ScanIsRefusedWhileScanningOrInTheManagerOrRunning) {
    auto* run = store->run(Module::cleanup);
    for (auto phase : {ModuleRun::Phase::scanning, ModuleRun::Phase::manager, ModuleRun::Phase::running}) {
        // The phase is set by hand, with no scan, session or removal behind it, so the phase alone
        // must make scan() refuse.
        run->setPhase(phase);
        // Created after setPhase and anew for each phase, so it counts only what the refused
        // scan() does.
        QSignalSpy sessions(run, &ModuleRun::sessionChanged);
        store->scan(Module::cleanup);
        settle();
        EXPECT_EQ(sessions.count(), 0);
        EXPECT_EQ(run->phase(), phase);
    }
    EXPECT_TRUE(rows<ScanSession>().empty());
}

// Stop while Performance, the third step, is still working: the phase is idle at once, the row
// ends cancelled with no error, and what the first two steps wrote stays.
TEST_F(AppStoreScanTest, StopInTheMiddleOfOmnisweepKeepsWhatWasWrittenAndRecordsCancelled) {
    // Shared by the test and the scanner factory, so the gate lives until the last of them lets go
    // of it.
    auto gate = std::make_shared<Gate>();
    auto env = environment();
    // The real factory is copied out before its slot is overwritten, since the wrapper calls it
    // once the gate opens.
    auto performance = env.performanceScanner;
    env.performanceScanner = [gate, performance](auto db) {
        gate->wait();
        return performance(db);
    };
    // The store from SetUp was built with the unchanged environment, so a new one is needed for
    // the gated factory to take effect, and it has to be booted in turn.
    store = std::make_unique<AppStore>(env);
    boot();
    store->scan(Module::omnisweep);
    // Waiting for the gate fixes the point of the stop: cleanup and protection are finished and
    // performance has begun. Cancelling earlier could stop the scan before anything was written.
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }));
    store->cancelScan(Module::omnisweep);
    auto* run = store->run(Module::omnisweep);
    // Checked while the job is still held, so cancelScan() cannot have waited for it.
    EXPECT_EQ(run->phase(), ModuleRun::Phase::idle);
    gate->open();
    settle();

    // Checked again after the held job has ended, as its late end must not move the phase or set
    // an error.
    EXPECT_EQ(run->phase(), ModuleRun::Phase::idle);
    EXPECT_FALSE(run->error());
    const auto session = row(run->session()->id);
    EXPECT_EQ(session->status, ScanSession::Status::cancelled);
    EXPECT_FALSE(session->error);
    // Progress stays as it stood at the stop: finished steps at "Done", the interrupted one at
    // "Scanning", and no entry for a step that never began.
    EXPECT_EQ(run->moduleProgress().at(Module::protection), "Done");
    EXPECT_EQ(run->moduleProgress().at(Module::performance), "Scanning");
    EXPECT_FALSE(run->moduleProgress().contains(Module::applications));
    // System junk comes from the first step and must be kept. An app finding could come only from
    // the fourth step, which must not run after the stop.
    const auto kept = rows<Finding>("WHERE session_id = '" + session->id + "'");
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                            [](const Finding& f) { return f.category == FindingCategory::systemJunk; }));
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(),
                             [](const Finding& f) { return f.category == FindingCategory::app; }));
}

// A scan whose database disk has no room for what it found says the disk is full, as the start
// does, not the database's own words.
TEST_F(AppStoreScanTest, AScanOnAFullDiskSaysTheDiskIsFull) {
    auto env = environment();
    // Throwing SQLite's own text and code stands in for a full disk without filling one. The
    // return type is spelled out because a lambda that only throws would otherwise return void and
    // not fit the factory.
    env.applicationsScanner = [](auto) -> std::unique_ptr<ApplicationsScanner> {
        throw SQLite::Exception(sqlite3_errstr(SQLITE_FULL), SQLITE_FULL);
    };
    store = std::make_unique<AppStore>(env);
    boot();
    scanAndWait(Module::omnisweep);
    auto* run = store->run(Module::omnisweep);
    // The run and the stored row must carry the same replaced text, not the SQLite text thrown
    // above.
    EXPECT_EQ(run->error(), DiskReserve::fullScanText);
    EXPECT_EQ(row(run->session()->id)->error, DiskReserve::fullScanText);
}

TEST_F(AppStoreScanTest, FailingScannerFailsTheScanWithItsText) {
    auto env = environment();
    // The factory fails in the fourth step, after cleanup, protection and performance have had
    // their turn.
    env.applicationsScanner = [](auto) -> std::unique_ptr<ApplicationsScanner> {
        throw Error("inventory unreadable");
    };
    store = std::make_unique<AppStore>(env);
    boot();
    scanAndWait(Module::omnisweep);
    auto* run = store->run(Module::omnisweep);
    // A failed scan returns to idle, not to results, although earlier steps may have found
    // something.
    EXPECT_EQ(run->phase(), ModuleRun::Phase::idle);
    EXPECT_EQ(run->error(), "inventory unreadable");
    EXPECT_EQ(row(run->session()->id)->status, ScanSession::Status::failed);
    EXPECT_EQ(row(run->session()->id)->error, "inventory unreadable");
    // Heapwise comes after applications, so having no entry proves that one failing step ends the
    // whole sequence. A failed sweep does not set the time of the last Omnisweep either.
    EXPECT_FALSE(run->moduleProgress().contains(Module::heapwise));
    EXPECT_FALSE(store->lastOmnisweepAt());
}

// scan, cancelScan, scan: the first task ends with an old generation and leaves the run alone.
TEST_F(AppStoreScanTest, OnlyTheNewestScanOfAModuleChangesItsRun) {
    auto first = std::make_shared<Gate>();
    // Atomic because the two scans overlap and may count from different threads.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto env = environment();
    auto clutter = env.clutterScanner;
    // Only the first call waits: the counter becomes 1 for the first scan and 2 for the second,
    // which passes straight through and can finish while the first is held.
    env.clutterScanner = [first, calls, clutter](auto db) {
        if (++*calls == 1)
            first->wait();
        return clutter(db);
    };
    store = std::make_unique<AppStore>(env);
    boot();
    store->scan(Module::heapwise);
    ASSERT_TRUE(waitFor([&] { return first->reached(); }));
    // Copied now, because the second scan puts its own session on the run.
    const auto firstSession = store->run(Module::heapwise)->session()->id;
    store->cancelScan(Module::heapwise);
    store->scan(Module::heapwise);
    auto* run = store->run(Module::heapwise);
    // Not settled: the first scan's job is still held at the gate.
    ASSERT_TRUE(waitFor([&] { return run->phase() == ModuleRun::Phase::results; }));
    ASSERT_EQ(run->phase(), ModuleRun::Phase::results);
    const auto secondSession = run->session()->id;

    // The spies start only after the second scan has its results, so any signal they count comes
    // from the first scan ending late.
    QSignalSpy phases(run, &ModuleRun::phaseChanged);
    QSignalSpy sessions(run, &ModuleRun::sessionChanged);
    first->open();
    settle();
    EXPECT_EQ(phases.count(), 0);
    EXPECT_EQ(sessions.count(), 0);
    EXPECT_EQ(run->session()->id, secondSession);
    // The late scan still closes its own row, as cancelled, though it may no longer touch the run.
    EXPECT_EQ(row(firstSession)->status, ScanSession::Status::cancelled);
}

TEST_F(AppStoreScanTest, StartOverMarksTheSessionStaleAndALateEndLeavesTheFreshRunAlone) {
    scanAndWait(Module::cleanup);
    // A copy, because startOver() leaves the module without a session and the times are compared
    // afterwards.
    const auto done = *store->run(Module::cleanup)->session();
    store->startOver(Module::cleanup);
    settle();
    auto stale = row(done.id);
    EXPECT_EQ(stale->status, ScanSession::Status::stale);
    // Marking a session stale changes its status alone: both times stay those of the finished
    // scan.
    EXPECT_EQ(stale->updatedAt, done.updatedAt);
    EXPECT_EQ(stale->finishedAt, done.finishedAt);
    EXPECT_EQ(phase(Module::cleanup), ModuleRun::Phase::idle);
    EXPECT_FALSE(store->run(Module::cleanup)->session());

    // A scan still working when the module is started over ends on the replaced run.
    auto gate = std::make_shared<Gate>();
    auto env = environment();
    auto junk = env.cleanupScanner;
    env.cleanupScanner = [gate, junk](auto db) {
        gate->wait();
        return junk(db);
    };
    store = std::make_unique<AppStore>(env);
    boot();
    store->scan(Module::cleanup);
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }));
    const auto scanning = store->run(Module::cleanup)->session()->id;
    store->startOver(Module::cleanup);
    // Fetched after startOver(), which puts a new run in place of the one the held scan was
    // started on. A pointer taken earlier would watch the wrong run.
    auto* fresh = store->run(Module::cleanup);
    QSignalSpy freshChanges(fresh, &ModuleRun::phaseChanged);
    gate->open();
    settle();
    EXPECT_EQ(freshChanges.count(), 0);
    EXPECT_EQ(fresh->phase(), ModuleRun::Phase::idle);
    EXPECT_FALSE(fresh->session());
    EXPECT_FALSE(fresh->error());
    // The stale mark went first; the scan's own end reached the row last.
    EXPECT_EQ(row(scanning)->status, ScanSession::Status::cancelled);
}

// Releasing the store neither stops nor waits for a scan under way: the scan still records its end.
TEST_F(AppStoreScanTest, ReleasingTheStoreLeavesARunningScanToFinish) {
    auto gate = std::make_shared<Gate>();
    auto env = environment();
    auto junk = env.cleanupScanner;
    env.cleanupScanner = [gate, junk](auto db) {
        gate->wait();
        return junk(db);
    };
    store = std::make_unique<AppStore>(env);
    boot();
    // Holds the database beyond the store, so that the row can be read once the store is gone.
    auto db = store->db();
    store->scan(Module::cleanup);
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }));
    const auto id = store->run(Module::cleanup)->session()->id;
    store.reset(); // returns at once although the job is held
    gate->open();
    settle();
    // The row() helper reads through the store, which is null by now, so the database is asked
    // directly.
    auto session = db->read([&](Connection& c) { return c.fetchOne<ScanSession>(id); });
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, ScanSession::Status::done);
    // The findings must have been written too, not only the final status.
    EXPECT_FALSE(
        db->read([&](Connection& c) { return c.fetchAll<Finding>("WHERE session_id = ?", id); }).empty());
}

TEST_F(AppStoreScanTest, CancelOnResultsKeepsThemAndARescanLeavesTheOldRowDone) {
    scanAndWait(Module::cleanup);
    auto* run = store->run(Module::cleanup);
    const auto first = run->session()->id;
    // On finished results, cancelling only takes the phase back to idle. The session and snapshot
    // stay on the run, and the row is not turned to cancelled, as the check after the rescan
    // shows.
    store->cancelScan(Module::cleanup);
    EXPECT_EQ(run->phase(), ModuleRun::Phase::idle);
    EXPECT_TRUE(run->session());
    EXPECT_TRUE(run->snapshot());

    scanAndWait(Module::cleanup);
    EXPECT_NE(run->session()->id, first);
    // A plain rescan leaves the earlier row done, whereas startOver() would mark it stale.
    EXPECT_EQ(row(first)->status, ScanSession::Status::done);
    EXPECT_EQ(row(run->session()->id)->status, ScanSession::Status::done);
}

TEST_F(AppStoreScanTest, StartOverOfAModuleThatNeverScannedWritesNothing) {
    // With no session on the run there is no row to mark stale, and none may be created for the
    // purpose.
    store->startOver(Module::protection);
    settle();
    EXPECT_TRUE(rows<ScanSession>().empty());
}

TEST_F(AppStoreScanTest, SectionWithoutScannerEndsWithAnEmptyDoneSession) {
    // This section still goes through a whole scan and reaches results. Its row is stored under
    // the cleanup module, and its snapshot exists but is empty.
    scanAndWait(Module::myTools);
    auto* run = store->run(Module::myTools);
    EXPECT_EQ(run->phase(), ModuleRun::Phase::results);
    EXPECT_EQ(run->session()->module, kestrova::Module::cleanup);
    ASSERT_TRUE(run->snapshot());
    EXPECT_TRUE(run->snapshot()->findings.empty());
}

TEST_F(AppStoreScanTest, SelectionOperationsChangeTheStoredSelectionAndReload) {
    scanAndWait(Module::heapwise);
    auto duplicates = findings(Module::heapwise, FindingCategory::duplicate);
    // The counts further down rest on exactly two duplicates: smart selection keeps one selected,
    // and ignoring one leaves one.
    ASSERT_EQ(duplicates.size(), 2u);

    store->setAll(Module::heapwise, FindingCategory::duplicate, true);
    settle();
    for (const auto& f : findings(Module::heapwise, FindingCategory::duplicate))
        EXPECT_TRUE(f.selected);

    // Toggling negates the value the caller saw, even when it is out of date.
    auto seen = duplicates.front(); // seen unselected
    // The copy says unselected while setAll() has already stored selected. Negating the copy gives
    // selected, which is expected here; negating the stored value would have cleared it.
    store->toggle(Module::heapwise, seen);
    settle();
    auto now = findings(Module::heapwise, FindingCategory::duplicate);
    auto same = std::find_if(now.begin(), now.end(), [&](const Finding& f) { return f.id == seen.id; });
    EXPECT_TRUE(same->selected);

    // Both duplicates are selected at this point, so ending with one shows that smart selection
    // also clears selections.
    store->smartSelect(Module::heapwise, FindingCategory::duplicate);
    settle();
    now = findings(Module::heapwise, FindingCategory::duplicate);
    EXPECT_EQ(std::count_if(now.begin(), now.end(), [](const Finding& f) { return f.selected; }), 1);

    store->ignore(Module::heapwise, now.front());
    settle();
    EXPECT_EQ(findings(Module::heapwise, FindingCategory::duplicate).size(), 1u);

    // Without a session nothing is changed and nothing reloaded.
    QSignalSpy reloads(store->run(Module::cleanup), &ModuleRun::snapshotChanged);
    store->setAll(Module::cleanup, FindingCategory::systemJunk, true);
    settle();
    EXPECT_EQ(reloads.count(), 0);
}

TEST_F(AppStoreScanTest, ModuleTileReloadsOmnisweepOncePerCategory) {
    scanAndWait(Module::omnisweep);
    QSignalSpy reloads(store->run(Module::omnisweep), &ModuleRun::snapshotChanged);
    // Three categories give three reloads, one for each category and not one for the whole tile.
    store->setModuleTile({FindingCategory::systemJunk, FindingCategory::trash, FindingCategory::similar},
                         false);
    settle();
    EXPECT_EQ(reloads.count(), 3);
    for (const auto& f : findings(Module::omnisweep, FindingCategory::systemJunk))
        EXPECT_FALSE(f.selected);
    // The vector type is named because the other overload takes a string list. An empty list
    // changes nothing, so the count stays at 3.
    store->setModuleTile(std::vector<FindingCategory>(), true);
    settle();
    EXPECT_EQ(reloads.count(), 3);
    // The QML form takes stored names and drops unknown ones.
    store->setModuleTile(QStringList{"system_junk", "no_such"}, true);
    settle();
    // Only the known name causes a reload, so the count goes from 3 to 4 and not to 5.
    EXPECT_EQ(reloads.count(), 4);
    // A locked finding may stay unselected when its whole category is selected.
    for (const auto& f : findings(Module::omnisweep, FindingCategory::systemJunk))
        EXPECT_TRUE(f.selected || f.locked);
}

TEST_F(AppStoreScanTest, OrbiscopeScanShowsTheTopFolderAndLevelsCanBeEntered) {
    store->loadSpace(std::nullopt); // before any scan: nothing changes
    settle();
    EXPECT_TRUE(store->spaceChildren().empty());

    store->setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(home.string())));
    scanAndWait(Module::orbiscope);
    auto* run = store->run(Module::orbiscope);
    ASSERT_EQ(run->phase(), ModuleRun::Phase::results);
    EXPECT_GT(run->spaceTotal(), 0);
    // A disk map has neither findings to snapshot nor module steps to report; its result is the
    // total and the levels.
    EXPECT_FALSE(run->snapshot());
    EXPECT_TRUE(run->moduleProgress().empty());
    // The top level is loaded separately from the change to results, so it may arrive a little
    // later.
    ASSERT_TRUE(waitFor([&] { return store->spaceParent().has_value(); }));
    settle();
    EXPECT_EQ(store->spaceParent()->path, home.string());
    ASSERT_EQ(store->spaceTrail().size(), 1u);
    ASSERT_FALSE(store->spaceChildren().empty());
    // Children come largest first. Neighbours are compared from index 1, and equal sizes are
    // allowed.
    for (size_t i = 1; i < store->spaceChildren().size(); ++i)
        EXPECT_GE(store->spaceChildren()[i - 1].bytes, store->spaceChildren()[i].bytes);
    // The scan left the level index to be built once the map was shown.
    EXPECT_TRUE(waitFor([&] {
        return store->db()->read([](Connection& c) {
            return c.scalar<int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                     "name = 'space_node_level'")
                       .value_or(0) > 0;
        });
    }));

    auto library = std::find_if(store->spaceChildren().begin(), store->spaceChildren().end(),
                                [](const SpaceNode& n) { return n.name == ".config"; });
    ASSERT_NE(library, store->spaceChildren().end());
    // Copied before the next loadSpace(), which replaces the list the iterator points into.
    const auto libraryId = *library->id;
    store->loadSpace(std::optional<int64_t>(libraryId));
    settle();
    EXPECT_EQ(store->spaceParent()->id, libraryId);
    // The trail now holds the top folder and the one entered.
    EXPECT_EQ(store->spaceTrail().size(), 2u);

    // An id with no node clears the children, trail and parent together, so no part of the
    // previous level stays on show.
    store->loadSpace(std::optional<int64_t>(999999));
    settle();
    EXPECT_TRUE(store->spaceChildren().empty());
    EXPECT_TRUE(store->spaceTrail().empty());
    EXPECT_FALSE(store->spaceParent());
}

// A scan started while the home's disk has room, its findings going to the disk, and another
// program filling the disk as the disk map is made: the disk refuses the map's rows for room, and
// the map is made again in memory, shown, and stored once the disk has room. As an ordinary user on
// ext4, which refuses a write at once where the user has no room left (btrfs has each write wait
// for room instead), in a program of its own started as that user on the child case below.
constexpr const char* fillingDiskVariable = "KESTROVA_TEST_SCAN_AS_THE_DISK_FILLS";

// Derives from StoreFixture directly and so does not get the SetUp above: this test lays out its
// own home on the disk to be filled before it makes a store.
class ScanAsTheDiskFillsChild : public StoreFixture {};

TEST_F(ScanAsTheDiskFillsChild, TheDiskMapOfAHomeAnotherProgramFillsIsShown) {
    // The parent test passes the directory in this variable. In an ordinary run it is unset and
    // the test is skipped.
    const char* disk = std::getenv(fillingDiskVariable);
    if (!disk)
        GTEST_SKIP() << "started by ScanAsTheDiskFillsTest on the disk to fill";
    namespace fs = std::filesystem;
    const fs::path data = disk;
    home = data / "home";
    // Entries with names as long as programs give them, enough that the map's rows outgrow the room
    // the database holds for its writes.
    constexpr int folders = 30;
    // Makes 30 folders of 1000 empty files, 30,000 in all, with names of 122 to 124 characters.
    // The files hold no data, so the bulk lies in the names and in the rows the map writes for
    // them.
    for (int folder = 0; folder < folders; ++folder) {
        const fs::path at = home / ("cache-" + std::to_string(folder));
        fs::create_directories(at);
        for (int file = 0; file < 1000; ++file) {
            const fs::path name = at / (std::string(120, 'n') + "-" + std::to_string(file));
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    e2eHome = home.string();
    // The test needs a database whose writes a full disk can refuse. The home, the variables and
    // this opener are all set before the environment and the store are made from them.
    openDatabase = [](bool) { return AppDatabase::onDisk(); };
    auto env = environment();
    // The other program fills the disk once the scan has started, as the map begins.
    static std::atomic<bool> filled{false};
    const fs::path filler = data / "download";
    // The original factory is copied into the capture before the slot is overwritten. The exchange
    // lets only the first call fill the disk, so a repeated call would not write the filler again.
    env.orbiscopeScanner = [made = env.orbiscopeScanner, filler](std::shared_ptr<AppDatabase> db) {
        if (!filled.exchange(true))
            kestrova::test::fillToTheLastBlock(filler);
        return made(std::move(db));
    };
    store = std::make_unique<AppStore>(std::move(env));
    boot();
    ASSERT_TRUE(store->db());
    store->setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(home.string())));
    scanAndWait(Module::orbiscope);
    // Without this check the test could pass on a disk that never became full.
    ASSERT_TRUE(filled);
    auto* run = store->run(Module::orbiscope);
    EXPECT_FALSE(run->error()) << *run->error();
    ASSERT_EQ(run->phase(), ModuleRun::Phase::results);
    // The filler is still in place here, so the map shown below has to come from memory.
    EXPECT_TRUE(store->db()->scansInMemory());
    ASSERT_TRUE(waitFor([&] { return store->spaceParent().has_value(); }));
    EXPECT_EQ(store->spaceParent()->path, home.string());
    auto caches = [&] {
        return std::count_if(store->spaceChildren().begin(), store->spaceChildren().end(),
                             [](const SpaceNode& node) { return node.name.starts_with("cache-"); });
    };
    EXPECT_EQ(caches(), folders);

    // Removing the filler gives the room back, and sync() pushes the removal out to the disk
    // before the wait begins.
    fs::remove(filler);
    ::sync();
    // Nothing in the test asks for the move from memory to disk; the store has to notice the room
    // and do it by itself.
    ASSERT_TRUE(waitFor([&] { return !store->db()->scansInMemory(); }));
    const std::string session = run->session()->id;
    // The main schema is named so that the count covers the database file's own table and not one
    // held in memory. The files alone make 30,000 rows and the folders add more, hence strictly
    // greater.
    EXPECT_GT(store->db()->read([&](Connection& c) {
        return c.scalar<int64_t>("SELECT COUNT(*) FROM main.space_node WHERE session_id = ?", session);
    }),
              folders * 1000);
}

TEST(ScanAsTheDiskFillsTest, TheDiskMapOfAHomeAnotherProgramFillsIsShown) {
    // Past the room below which a disk counts as nearly full, where a scan is held in memory from
    // its start.
    kestrova::test::Disk disk("scan-as-it-fills", 400, kestrova::test::Disk::Kind::ext4);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    // A process of its own is needed because the child changes its environment variables and has
    // to run as another user. It gets 120 seconds.
    const auto ended =
        kestrova::test::runChildTest("ScanAsTheDiskFillsChild.TheDiskMapOfAHomeAnotherProgramFillsIsShown",
                                     {std::string(fillingDiskVariable) + "=" + (disk.here / "data").string()},
                                     disk.here.path(), std::chrono::seconds(120), kestrova::test::nobody);
    EXPECT_TRUE(ended.inTime) << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;
    // An exit status of 0 is not enough, since GoogleTest also returns it when the test was
    // skipped. Only this line shows that the one test really ran and passed.
    EXPECT_NE(ended.output.find("[  PASSED  ] 1 test"), std::string::npos) << ended.output;
}

} // namespace
} // namespace kestrova::app::test
