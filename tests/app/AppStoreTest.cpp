// The application state itself: its fields and their change rule, construction, start-up, the
// permission refresh and the helper's registration.
#include "StoreFixture.h"

#include "support/AsNobody.h"
#include "support/MountedBtrfs.h"
#include "support/MountedExt4.h"
#include <fstream>

#include <QSignalSpy>
#include <nlohmann/json.hpp>

namespace kestrova::app::test {
namespace {

using AppStoreTest = StoreFixture;

// Builds a node whose path and name both come from its id, so node(1, 10) has the path "/x/1", the
// name "1" and 10 bytes. Calls with equal arguments give equal contents, which the tests of the
// change rule below depend on.
SpaceNode node(int64_t id, int64_t bytes) {
    SpaceNode n("s", std::nullopt, "/x/" + std::to_string(id), std::to_string(id), true, bytes, 0, 1, false,
                false);
    // The constructor call above is given no id, so it is set afterwards. Left out, nodes would be
    // told apart by their path, name and size alone.
    n.id = id;
    return n;
}

// The store is only constructed here, not booted, so whatever the start-up fills in (database,
// definitions) must still be empty, while the selection, the two locations and the run of each
// section must already be usable.
TEST_F(AppStoreTest, FreshStoreStartsIdleOnOmnisweepWithOneRunPerSection) {
    makeStore();
    EXPECT_EQ(store->selection(), Module::omnisweep);
    EXPECT_EQ(store->helperStatus(), HelperClient::Status::notRegistered);
    EXPECT_FALSE(store->db());
    EXPECT_FALSE(store->definitions());
    EXPECT_FALSE(store->definitionsStatus());
    EXPECT_FALSE(store->lastOmnisweepAt());
    EXPECT_EQ(store->clutterLocation(), QUrl::fromLocalFile(QString::fromStdString(home.string())));
    EXPECT_EQ(store->orbiscopeLocation(), store->clutterLocation());
    // A set of pointers, so two sections sharing one run would count once and leave fewer than the
    // nine expected after the loop.
    std::set<ModuleRun*> distinct;
    for (auto module : design::AppModules::allCases) {
        auto* run = store->run(module);
        distinct.insert(run);
        EXPECT_EQ(run->phase(), ModuleRun::Phase::idle);
        EXPECT_FALSE(run->session());
        EXPECT_FALSE(run->snapshot());
        EXPECT_EQ(run->managerCategory(), FindingCategory::systemJunk);
        EXPECT_TRUE(run->progressMessage().empty());
    }
    EXPECT_EQ(distinct.size(), 9u);
    // Asking for a run is a plain read: it hands out the same object again and tells no one. A
    // read that notified would make whatever listens for the change read once more.
    QSignalSpy runs(store.get(), &AppStore::runsChanged);
    EXPECT_EQ(store->run(Module::cleanup), store->run(Module::cleanup));
    EXPECT_EQ(runs.count(), 0);
}

// Each field given its current value, then another one: only a change notifies, except the
// fields that notify on every assignment.
TEST_F(AppStoreTest, StoreFieldsNotifyOnlyOnChangeUnlessTheyAlwaysNotify) {
    // The store must stay unbooted: many of the "same" setters below spell out the value a fresh
    // store holds, such as no error or an empty list, and would count as changes once a start-up
    // had filled the fields.
    makeStore();
    // One database for both "other" calls of the db row, so the last step assigns the very pointer
    // the field already holds and still expects a notification.
    auto db = AppDatabase::inMemory();
    // In each row "same" assigns what the field already holds and "other" something different;
    // "always" marks the fields that notify on every assignment, whether or not the value differs.
    struct Case {
        const char* field;
        void (AppStore::*signal)();
        std::function<void(AppStore&)> same, other;
        bool always;
    };
    // A row touches just its own field, so the rows can share one store. Where a field always
    // notifies, the two setters may even assign the same thing, as for definitions, since the
    // value plays no part in the count.
    const std::vector<Case> cases = {
        {"selection", &AppStore::selectionChanged, [](AppStore& s) { s.setSelection(Module::omnisweep); },
         [](AppStore& s) { s.setSelection(Module::heapwise); }, false},
        {"bootError", &AppStore::bootErrorChanged, [](AppStore& s) { s.setBootError(std::nullopt); },
         [](AppStore& s) { s.setBootError(""); }, false},
        {"runs", &AppStore::runsChanged, [](AppStore& s) { s.setRuns(s.runs()); },
         [](AppStore& s) { s.setRuns(s.runs()); }, true},
        {"clutterLocation", &AppStore::clutterLocationChanged,
         [](AppStore& s) { s.setClutterLocation(s.clutterLocation()); },
         [](AppStore& s) { s.setClutterLocation(QUrl::fromLocalFile("/elsewhere")); }, false},
        {"orbiscopeLocation", &AppStore::orbiscopeLocationChanged,
         [](AppStore& s) { s.setOrbiscopeLocation(s.orbiscopeLocation()); },
         [](AppStore& s) { s.setOrbiscopeLocation(QUrl::fromLocalFile("/elsewhere")); }, false},
        {"helperStatus", &AppStore::helperStatusChanged,
         [](AppStore& s) { s.setHelperStatus(HelperClient::Status::notRegistered); },
         [](AppStore& s) { s.setHelperStatus(HelperClient::Status::enabled); }, false},
        {"helperError", &AppStore::helperErrorChanged, [](AppStore& s) { s.setHelperError(std::nullopt); },
         [](AppStore& s) { s.setHelperError("refused"); }, false},
        {"definitions", &AppStore::definitionsChanged, [](AppStore& s) { s.setDefinitions(nullptr); },
         [](AppStore& s) { s.setDefinitions(nullptr); }, true},
        {"definitionsStatus", &AppStore::definitionsStatusChanged,
         [](AppStore& s) { s.setDefinitionsStatus(std::nullopt); },
         [](AppStore& s) { s.setDefinitionsStatus(DefinitionsService::Status{}); }, false},
        {"definitionsError", &AppStore::definitionsErrorChanged,
         [](AppStore& s) { s.setDefinitionsError(std::nullopt); },
         [](AppStore& s) { s.setDefinitionsError("offline"); }, false},
        {"spaceParent", &AppStore::spaceParentChanged, [](AppStore& s) { s.setSpaceParent(std::nullopt); },
         [](AppStore& s) { s.setSpaceParent(node(1, 10)); }, false},
        {"spaceChildren", &AppStore::spaceChildrenChanged, [](AppStore& s) { s.setSpaceChildren({}); },
         [](AppStore& s) { s.setSpaceChildren({node(1, 10)}); }, false},
        {"spaceTrail", &AppStore::spaceTrailChanged, [](AppStore& s) { s.setSpaceTrail({}); },
         [](AppStore& s) { s.setSpaceTrail({node(1, 10)}); }, false},
        {"excludedCategories", &AppStore::excludedCategoriesChanged,
         [](AppStore& s) { s.setExcludedCategories({}); },
         [](AppStore& s) { s.setExcludedCategories({FindingCategory::malware}); }, false},
        {"lastOmnisweepAt", &AppStore::lastOmnisweepAtChanged,
         [](AppStore& s) { s.setLastOmnisweepAt(std::nullopt); },
         [](AppStore& s) {
             // A fixed moment, not the current time: "other" runs twice, and its second call must
             // assign an equal value for the count to stay at 1.
             s.setLastOmnisweepAt(std::chrono::system_clock::time_point(std::chrono::hours(1)));
         },
         false},
        {"db", &AppStore::dbChanged, [](AppStore& s) { s.setDb(nullptr); },
         [db](AppStore& s) { s.setDb(db); }, true},
    };
    // The spy is new for each row and its counts add up over the three assignments: 0, 1, 1 for a
    // field that compares first, and 1, 2, 3 for one that always notifies.
    for (const auto& c : cases) {
        QSignalSpy spy(store.get(), c.signal);
        c.same(*store);
        EXPECT_EQ(spy.count(), c.always ? 1 : 0) << c.field << " given its own value";
        c.other(*store);
        EXPECT_EQ(spy.count(), c.always ? 2 : 1) << c.field << " given another value";
        // The setter builds its value afresh, so for lists, nodes and texts this passes only if
        // the store compares contents and not the identity of the objects.
        c.other(*store);
        EXPECT_EQ(spy.count(), c.always ? 3 : 1) << c.field << " given the new value again";
    }
}

// The lists passed in are separate objects each time. The second equals the first node by node and
// stays silent; the third has the same length, ids and paths and differs only in one size, 21 for
// 20, which must be enough to notify.
TEST_F(AppStoreTest, NodeListsCompareNodeByNode) {
    makeStore();
    store->setSpaceChildren({node(1, 10), node(2, 20)});
    // Attached after the first assignment, so that the change from the empty list is not counted.
    QSignalSpy spy(store.get(), &AppStore::spaceChildrenChanged);
    store->setSpaceChildren({node(1, 10), node(2, 20)});
    EXPECT_EQ(spy.count(), 0);
    store->setSpaceChildren({node(1, 10), node(2, 21)});
    EXPECT_EQ(spy.count(), 1);
}

// The same rule for the fields of a single run, which is made on its own here: its setters and
// signals need no store around them.
TEST_F(AppStoreTest, RunFieldsNotifyOnlyOnChangeUnlessTheyAlwaysNotify) {
    ModuleRun run;
    struct Case {
        const char* field;
        void (ModuleRun::*signal)();
        std::function<void(ModuleRun&)> same, other;
        bool always;
    };
    // As above, the "same" setters spell out the values of a new run. Fields that always notify
    // are expected to do so even when an empty value replaces an empty one, as for the log and the
    // breakdown.
    const std::vector<Case> cases = {
        {"phase", &ModuleRun::phaseChanged, [](ModuleRun& r) { r.setPhase(ModuleRun::Phase::idle); },
         [](ModuleRun& r) { r.setPhase(ModuleRun::Phase::results); }, false},
        {"session", &ModuleRun::sessionChanged, [](ModuleRun& r) { r.setSession(std::nullopt); },
         [](ModuleRun& r) { r.setSession(ScanSession(kestrova::Module::cleanup, std::nullopt, true)); },
         true},
        {"snapshot", &ModuleRun::snapshotChanged, [](ModuleRun& r) { r.setSnapshot(nullptr); },
         [](ModuleRun& r) { r.setSnapshot(std::make_shared<SessionSnapshot>()); }, true},
        {"progressMessage", &ModuleRun::progressMessageChanged,
         [](ModuleRun& r) { r.setProgressMessage(""); }, [](ModuleRun& r) { r.setProgressMessage("Caches"); },
         false},
        {"progressBytes", &ModuleRun::progressBytesChanged, [](ModuleRun& r) { r.setProgressBytes(0); },
         [](ModuleRun& r) { r.setProgressBytes(42); }, false},
        {"moduleProgress", &ModuleRun::moduleProgressChanged, [](ModuleRun& r) { r.setModuleProgress({}); },
         [](ModuleRun& r) {
             r.setModuleProgress({{Module::cleanup, "Done"}});
         },
         false},
        {"cleanProgress", &ModuleRun::cleanProgressChanged,
         [](ModuleRun& r) { r.setCleanProgress(std::nullopt); },
         [](ModuleRun& r) {
             r.setCleanProgress(CleanProgressEvent{"/a", 1, 1, 2});
         },
         true},
        {"progressLog", &ModuleRun::progressLogChanged, [](ModuleRun& r) { r.setProgressLog({}); },
         [](ModuleRun& r) { r.setProgressLog({CleanProgressEvent{}}); }, true},
        {"lastRun", &ModuleRun::lastRunChanged, [](ModuleRun& r) { r.setLastRun(std::nullopt); },
         [](ModuleRun& r) { r.setLastRun(CleanupRun()); }, true},
        {"breakdown", &ModuleRun::breakdownChanged, [](ModuleRun& r) { r.setBreakdown({}); },
         [](ModuleRun& r) {
             r.setBreakdown({{"Trash Bins", 1, 2}});
         },
         true},
        {"error", &ModuleRun::errorChanged, [](ModuleRun& r) { r.setError(std::nullopt); },
         [](ModuleRun& r) { r.setError("failed"); }, false},
        {"managerCategory", &ModuleRun::managerCategoryChanged,
         [](ModuleRun& r) { r.setManagerCategory(FindingCategory::systemJunk); },
         [](ModuleRun& r) { r.setManagerCategory(FindingCategory::duplicate); }, false},
        {"spaceTotal", &ModuleRun::spaceTotalChanged, [](ModuleRun& r) { r.setSpaceTotal(0); },
         [](ModuleRun& r) { r.setSpaceTotal(7); }, false},
    };
    // One run serves all rows, so a "same" setter fits only while no earlier row has changed its
    // field. A row added twice for one field would start from the value the first one left.
    for (const auto& c : cases) {
        QSignalSpy spy(&run, c.signal);
        c.same(run);
        EXPECT_EQ(spy.count(), c.always ? 1 : 0) << c.field << " given its own value";
        c.other(run);
        EXPECT_EQ(spy.count(), c.always ? 2 : 1) << c.field << " given another value";
        c.other(run);
        EXPECT_EQ(spy.count(), c.always ? 3 : 1) << c.field << " given the new value again";
    }
    // One entry changed in place always notifies, even with the text it had.
    QSignalSpy entries(&run, &ModuleRun::moduleProgressChanged);
    // The table's moduleProgress row left exactly this entry with this text, so the call changes
    // nothing in the map and the one notification comes from the assignment alone.
    run.setModuleProgress(Module::cleanup, "Done");
    EXPECT_EQ(entries.count(), 1);
}

// Ten events go in, numbered 0 to 9. With room for six, 0 to 3 are dropped from the front and 4 to
// 9 remain, so the front is "/item4" and the back "/item9".
TEST_F(AppStoreTest, ProgressLogKeepsTheLastSixOldestFirst) {
    ModuleRun run;
    for (int i = 0; i < 10; ++i)
        run.showCleanProgress({"/item" + std::to_string(i), i, i, 10});
    ASSERT_EQ(run.progressLog().size(), 6u);
    EXPECT_EQ(run.progressLog().front().path, "/item4");
    EXPECT_EQ(run.progressLog().back().path, "/item9");
    // The newest event is also kept by itself as the current progress, so the same call feeds both
    // the log and this field.
    EXPECT_EQ(run.cleanProgress()->path, "/item9");
}

TEST_F(AppStoreTest, ExcludedCategoriesReadBackDroppingUnknownNamesAndRepeats) {
    // Stored before the store is made, and no boot follows, so the exclusions must be available
    // without the start-up. Of the three names, the repeated one collapses in the set and the one
    // that matches no category is left out, which leaves a single category.
    defaults.set(UserDefaults::scanExcludedKey, std::vector<std::string>{"malware", "malware", "no_such"});
    makeStore();
    EXPECT_EQ(store->excludedCategories(), std::set<FindingCategory>{FindingCategory::malware});
}

TEST_F(AppStoreTest, SetExcludedStoresTheNamesSortedByText) {
    makeStore();
    QSignalSpy spy(store.get(), &AppStore::excludedCategoriesChanged);
    // Added in the reverse of their text order: "system_junk" goes in first, yet "duplicate" must
    // come first in the stored list. The stored order therefore does not depend on the order of
    // the clicks.
    store->setExcluded(FindingCategory::systemJunk, true);
    store->setExcluded(FindingCategory::duplicate, true);
    EXPECT_EQ(defaults.stringList(UserDefaults::scanExcludedKey),
              (std::vector<std::string>{"duplicate", "system_junk"}));
    store->setExcluded(FindingCategory::duplicate, false);
    EXPECT_EQ(defaults.stringList(UserDefaults::scanExcludedKey), (std::vector<std::string>{"system_junk"}));
    store->setExcluded(FindingCategory::systemJunk, false);
    EXPECT_EQ(defaults.stringList(UserDefaults::scanExcludedKey), std::vector<std::string>{});
    // Each of the four calls changed the set, two additions and two removals, so each one notified
    // once.
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(AppStoreTest, CleanupPolicyDeletesOnlyForBooleanFalse) {
    makeStore();
    // Deleting for good needs an explicit boolean false. A missing setting, and one of another
    // type such as the text "false", fall back to the Trash, from which a mistake can still be
    // undone.
    struct Case {
        std::optional<UserDefaults::Value> stored;
        CleanupRun::Policy expected;
    } cases[] = {
        {std::nullopt, CleanupRun::Policy::trash},
        {true, CleanupRun::Policy::trash},
        {false, CleanupRun::Policy::delete_},
        {std::string("false"), CleanupRun::Policy::trash},
    };
    for (const auto& c : cases) {
        // An absent value has to be removed from the settings, as it cannot be stored; otherwise
        // the row would read whatever was there before.
        if (c.stored)
            defaults.set(UserDefaults::cleanupPolicyTrashKey, *c.stored);
        else
            defaults.remove(UserDefaults::cleanupPolicyTrashKey);
        // The store was made before the first row, so the policy has to follow the settings as
        // they are now and not as they were at construction.
        EXPECT_EQ(store->cleanupPolicy(), c.expected);
    }
}

// An empty or relative KESTROVA_E2E_HOME would make the scans treat "/" or the working folder as the
// home: it counts as absent.
TEST_F(AppStoreTest, ScanHomeTakesOnlyAnAbsoluteE2EHome) {
    struct Case {
        std::optional<std::string> value;
        bool used;
    } cases[] = {{std::nullopt, false}, {"", false}, {"relative/home", false}, {"/fixtures/home", true}};
    for (const auto& c : cases) {
        // The value reaches a store through the environment it is built from, so each row sets it
        // first and then makes a store of its own.
        e2eHome = c.value;
        AppStore fresh(environment());
        // A value that does not count gives the home of the safety rules, the same as when none is
        // set.
        EXPECT_EQ(fresh.scanHome(), c.used ? *c.value : SafetyRules::home()) << c.value.value_or("(unset)");
    }
}

TEST_F(AppStoreTest, BootOpensTheDatabaseReadsDefinitionsAndPermissionsOnce) {
    helper->current = HelperClient::Status::enabled;
    // Made separately from the boot so that the spy is in place before the database can arrive.
    makeStore();
    QSignalSpy dbSpy(store.get(), &AppStore::dbChanged);
    store->boot();
    store->boot(); // a second call while the first is under way does nothing
    // The start-up goes on after this returns, so the database is waited for first; settling then
    // lets the remaining steps finish before their results are checked.
    ASSERT_TRUE(waitFor([&] { return store->db() != nullptr; }));
    settle();
    // One notification for two calls: the second boot opened no database of its own.
    EXPECT_EQ(dbSpy.count(), 1);
    EXPECT_TRUE(store->definitions());
    ASSERT_TRUE(store->definitionsStatus());
    EXPECT_GE(store->definitionsStatus()->count, 1); // the built-in test signature
    EXPECT_EQ(store->helperStatus(), HelperClient::Status::enabled);
    EXPECT_FALSE(store->bootError());
    EXPECT_EQ(monitorStarts, 1);
    ASSERT_TRUE(store->monitors());
    EXPECT_FALSE(store->monitors()->running()) << "made idle; the fixture stands in for its start";

    // The helper's status is changed so that a repeated read would show: had the boot run again,
    // the store would now say that approval is required. Picking up such a change is the task of
    // refreshPermissions.
    helper->current = HelperClient::Status::requiresApproval;
    store->boot();
    settle();
    EXPECT_EQ(dbSpy.count(), 1);
    EXPECT_EQ(store->helperStatus(), HelperClient::Status::enabled) << "a booted store reads nothing again";
}

TEST_F(AppStoreTest, NormalBootStartsTheMonitorLoop) {
    auto env = environment();
    env.startMonitors = nullptr;
    store = std::make_unique<AppStore>(env);
    EXPECT_FALSE(store->monitors()->running()) << "constructing starts nothing";
    boot();
    EXPECT_TRUE(store->monitors()->running());
}

// The tray's monitor reads the storage of the disk that holds the home, as the disk map's bar does:
// a home on a partition of its own, filled by its user as a big download fills it, reads as full
// while the system's disk has room (ext4 with the blocks it keeps for root, and btrfs).
TEST_F(AppStoreTest, TheMonitorReadsTheDiskThatHoldsTheHome) {
    // The system disk's figures, kept to prove further down that the home really lies on a
    // different one.
    struct statvfs rootDisk {};
    ASSERT_EQ(::statvfs("/", &rootDisk), 0);
    for (const bool btrfs : {false, true}) {
        SCOPED_TRACE(btrfs ? "btrfs" : "ext4");
        TempDir here("home-disk");
        ::chmod(here.path().c_str(), 0755);
        const std::filesystem::path ownHome = here / "home";
        std::unique_ptr<kestrova::test::MountedImage> disk;
        if (btrfs)
            disk = std::make_unique<kestrova::test::MountedBtrfs>(here / "disk.img", ownHome);
        else
            disk = std::make_unique<kestrova::test::MountedExt4>(here / "disk.img", ownHome, 32,
                                                                 std::vector<std::string>{"-m", "5"});
        KESTROVA_REQUIRE_MOUNT(*disk);
        // The mounted folder is handed to the unprivileged user, who could not create the file in
        // it otherwise. The filling must be done as that user, since root may also write into the
        // blocks ext4 holds back and would leave a different amount free.
        ASSERT_EQ(::chown(ownHome.c_str(), kestrova::test::nobody, kestrova::test::nobody), 0);
        kestrova::test::asNobody([&] { disk->fill(ownHome / "download.iso"); });
        struct statvfs full {};
        ASSERT_EQ(::statvfs(ownHome.c_str(), &full), 0);
        // If both disks had the same size, the total checked below could not tell which of them
        // was read.
        ASSERT_NE(full.f_blocks * full.f_frsize, rootDisk.f_blocks * rootDisk.f_frsize);

        auto env = environment();
        // Only the home differs from the usual environment, so it alone must lead the monitor to
        // the mounted disk.
        env.home = ownHome;
        store = std::make_unique<AppStore>(env);
        QSignalSpy read(store->monitors(), &MonitorStore::readingChanged);
        // The monitor is started directly, with no boot: this reading needs neither the database
        // nor the helper.
        store->monitors()->start();
        ASSERT_TRUE(read.wait(10'000));
        store->monitors()->stop();
        const MonitorReading& reading = *store->monitors()->reading();
        EXPECT_EQ(reading.diskTotal, static_cast<int64_t>(full.f_blocks * full.f_frsize));
        // What the user can still write: none of the 5 % ext4 keeps for root; btrfs reports a
        // little it would not give a file.
        ASSERT_TRUE(reading.diskFree);
        // Less than 2 % of the disk may be left. On a disk of 1000 MB that is under 20 MB, whereas
        // counting the 5 % held for root as free would give about 50 MB and fail.
        EXPECT_LT(*reading.diskFree, *reading.diskTotal / 50);
        // The store belongs to the fixture and would outlive this round's mount and folder, so it
        // is dropped while both are still there.
        store.reset();
    }
}

TEST_F(AppStoreTest, DatabaseThatCannotOpenIsShownAndTheStartUpGoesOn) {
    // The opener fails with an ordinary error, which must end up in the message after a fixed
    // introduction and must not stop the steps that need no database: the helper's status is still
    // read.
    openDatabase = [](bool) -> std::shared_ptr<AppDatabase> { throw Error("disk I/O error"); };
    helper->current = HelperClient::Status::notFound;
    boot();
    EXPECT_EQ(store->bootError(), "Couldn't open the local database: disk I/O error");
    EXPECT_FALSE(store->definitions());
    EXPECT_EQ(store->helperStatus(), HelperClient::Status::notFound);

    // A start-up that got no database does not count as done, so a further boot on the same store
    // tries the opener again. The message of the first attempt stays as it was.
    openDatabase = [](bool) { return AppDatabase::inMemory(); };
    boot();
    EXPECT_TRUE(store->db());
    EXPECT_EQ(store->bootError(), "Couldn't open the local database: disk I/O error");
}

// A disk too full to open the database made before on is named as such, with what the user can do.
// Where the database was never made (the first start on a full disk, or one whose file the disk
// left empty), the program opens with it in memory and says its records wait there for room.
TEST_F(AppStoreTest, DatabaseOnAFullDiskSaysSoOrOpensInMemoryWhereItWasNeverMade) {
    // What lies at the database's path before the boot: no value means no file at all, and an
    // empty text a file of zero bytes. Both count as never made; a file with content counts as
    // made before.
    struct Case {
        const char* name;
        std::optional<std::string> fileHolds;
        bool opens;
    } cases[] = {
        {"made before", std::string("SQLite format 3"), false},
        {"never made", std::nullopt, true},
        {"left empty", std::string(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = AppDatabase::folder() / AppDatabase::fileName;
        std::filesystem::remove(file);
        if (c.fileHolds) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << *c.fileHolds;
        }
        // The opener fails in the same way for every row, so the file on the disk is all that can
        // decide between the error and the database in memory.
        openDatabase = [](bool) -> std::shared_ptr<AppDatabase> {
            throw AppDatabase::DiskFull(DiskReserve::fullText);
        };
        // A store that has its database ignores a further boot, so each row needs a new one.
        store.reset();
        boot();
        EXPECT_EQ(store->db() != nullptr, c.opens);
        EXPECT_EQ(store->recordsHeld(), c.opens);
        if (c.opens) {
            EXPECT_FALSE(store->bootError());
            EXPECT_EQ(store->recordsHeldText(), AppStore::recordsInMemoryText);
            // A database in memory has no folder, which shows that nothing was opened on the full
            // disk after all.
            EXPECT_FALSE(store->db()->fileFolder());
        } else {
            EXPECT_EQ(store->bootError(), "The disk is full: free some space before cleaning");
        }
        // Removed again so that neither the next row nor a later test finds a database file it did
        // not make.
        std::filesystem::remove(file);
    }
}

TEST_F(AppStoreTest, DefinitionsUpdateWithoutAServiceChangesNothingAndAFailureIsShown) {
    makeStore();
    // Planted so that a change would show: before the boot there is no service to ask, and the
    // call must neither clear this text nor put another in its place.
    store->setDefinitionsError("earlier");
    store->updateDefinitions(true);
    settle();
    EXPECT_EQ(store->definitionsError(), "earlier");

    boot();
    // The fixture's mock feed answers with an empty pack labelled "mock": a forced update installs it.
    store->updateDefinitions(true);
    // The update that succeeds takes away the earlier error and puts the new pack's source in the
    // status.
    settle();
    EXPECT_FALSE(store->definitionsError());
    ASSERT_TRUE(store->definitionsStatus());
    EXPECT_EQ(store->definitionsStatus()->source, "mock");
}

TEST_F(AppStoreTest, HelperRegistrationRecordsErrorsAndTheStatusAfterwards) {
    makeStore();
    // The failure comes together with a changed status. The two are recorded independently: the
    // error is kept for display, and the status is what the helper reports afterwards, not what
    // the outcome would suggest.
    helper->registerError = "Authentication was dismissed";
    helper->afterRegister = HelperClient::Status::requiresApproval;
    store->installHelper();
    settle();
    EXPECT_EQ(store->helperError(), "Authentication was dismissed");
    EXPECT_EQ(store->helperStatus(), HelperClient::Status::requiresApproval);

    // A removal that changed the status leaves nothing said of the status before.
    store->uninstallHelper();
    settle();
    EXPECT_FALSE(store->helperError());
    EXPECT_EQ(store->helperStatus(), HelperClient::Status::notRegistered);

    helper->registerError.reset();
    helper->afterRegister = HelperClient::Status::enabled;
    store->installHelper();
    settle();
    EXPECT_FALSE(store->helperError());
    EXPECT_EQ(store->helperStatus(), HelperClient::Status::enabled);

    // The opposite case: the removal fails and the helper stays as it was, so the error is shown
    // beside a status that is still enabled.
    helper->unregisterError = "not permitted";
    store->uninstallHelper();
    settle();
    EXPECT_EQ(store->helperError(), "not permitted");
    EXPECT_EQ(store->helperStatus(), HelperClient::Status::enabled);
}

// A scan made while the helper was off locks the system's items for want of it. Enabled later,
// from Settings or a root shell, the helper frees them at once: no rescan is needed to tick them.
TEST_F(AppStoreTest, EnablingTheHelperUnlocksWhatWasLockedForItWithoutARescan) {
    buildHome();
    dir.write("home/var/cache/apt/archives/tool.deb", std::string(20000, 'd'));
    dir.write("home/var/log/syslog.1", std::string(20000, 'l'));
    boot();
    scanAndWait(Module::cleanup);
    // Reads the results anew on each call, so it can serve as the condition that is waited for
    // below.
    auto lockedForHelper = [&] {
        int count = 0;
        for (const auto& finding : findings(Module::cleanup))
            count += finding.needsHelper && finding.locked ? 1 : 0;
        return count;
    };
    // Without at least one locked item the wait for zero would succeed at once and prove nothing.
    ASSERT_GT(lockedForHelper(), 0);
    helper->current = HelperClient::Status::enabled;
    store->refreshPermissions();
    // Waited for, as the results need not have changed yet when the refresh returns.
    ASSERT_TRUE(waitFor([&] { return lockedForHelper() == 0; }));
    for (const auto& finding : findings(Module::cleanup))
        if (finding.needsHelper) {
            // An unlocked item may have no reason at all or an empty one; both read as the empty
            // text here. A reason left behind would explain a lock that is gone.
            EXPECT_EQ(finding.metaValue("reason").value_or(nlohmann::json("")), nlohmann::json(""))
                << finding.path;
        }
}

// The helper serves a user who is no administrator only for that user's own items: the system's
// are never offered, but locked and unticked with the reason the helper would refuse them for,
// and the tasks it runs for administrators alone likewise.
TEST_F(AppStoreTest, ForAUserWhoIsNoAdministratorTheSystemItemsAreLockedSayingWhy) {
    buildHome();
    dir.write("home/var/cache/apt/archives/tool.deb", std::string(20000, 'd'));
    dir.write("home/var/log/syslog.1", std::string(20000, 'l'));
    // The helper is on, so its absence cannot be the cause of the lock: what remains is that the
    // user is no administrator.
    helper->current = HelperClient::Status::enabled;
    helper->admin = false;
    boot();
    scanAndWait(Module::cleanup);
    // Counted so that the loop cannot pass on an empty list: the two files written above must both
    // turn up as items that need the helper.
    int system = 0;
    for (const auto& finding : findings(Module::cleanup)) {
        if (!finding.needsHelper)
            continue;
        ++system;
        EXPECT_TRUE(finding.locked) << finding.path;
        EXPECT_FALSE(finding.selected) << finding.path;
        EXPECT_EQ(finding.metaValue("reason"),
                  nlohmann::json("Only an administrator can remove system items"))
            << finding.path;
    }
    EXPECT_GE(system, 2);

    scanAndWait(Module::performance);
    // Finds a task by the key in its path and returns a copy, or nothing when the scan offered no
    // such task. The callers assert that it is there before they look into it.
    const auto task = [&](const std::string& key) {
        for (const auto& finding : findings(Module::performance, FindingCategory::maintenanceTask))
            if (finding.path == "task://" + key)
                return std::optional(finding);
        return std::optional<Finding>();
    };
    ASSERT_TRUE(task("flush_dns"));
    EXPECT_TRUE(task("flush_dns")->locked);
    EXPECT_EQ(task("flush_dns")->metaValue("reason"),
              nlohmann::json("Only an administrator can run this task"));
    // What the program does itself stays open to everyone.
    ASSERT_TRUE(task("speed_up_mail"));
    EXPECT_FALSE(task("speed_up_mail")->locked);
}

TEST_F(AppStoreTest, RefreshingUnchangedPermissionsNotifiesNoOne) {
    makeStore();
    // The first refresh brings the store level with the helper, so the spy attached after it
    // counts only what the later calls change.
    store->refreshPermissions();
    QSignalSpy status(store.get(), &AppStore::helperStatusChanged);
    store->refreshPermissions();
    EXPECT_EQ(status.count(), 0);
    helper->current = HelperClient::Status::enabled;
    store->refreshPermissions();
    // One in all: the refresh that found nothing new added none, and the one that found the helper
    // enabled added the only notification.
    EXPECT_EQ(status.count(), 1);
}

} // namespace
} // namespace kestrova::app::test

namespace kestrova::app::test {
namespace {

// What bindings read must tell of its changes: the one-click task count follows the Performance
// run's results and its replacement; the run of a module by name follows a start over.
TEST_F(AppStoreTest, TaskCountAndRunsByNameNotifyWhatBindingsRead) {
    buildHome();
    boot();
    QSignalSpy count(store.get(), &AppStore::cocktailCountChanged);
    QSignalSpy runs(store.get(), &AppStore::runsChanged);
    scanAndWait(Module::performance);
    EXPECT_GE(count.count(), 1);
    // Kept as the base for the later checks, as a scan may notify more than once and its exact
    // number is not fixed.
    const int afterScan = count.count();
    store->reload(QString("performance"));
    settle();
    EXPECT_GT(count.count(), afterScan);

    // Taken through the map that bindings use, where a run is found by its module's name, so the
    // test sees the replacement as a screen would.
    auto* before = store->runsValue().value("performance").value<QObject*>();
    store->startOver(QString("performance"));
    EXPECT_EQ(runs.count(), 1);
    auto* after = store->runsValue().value("performance").value<QObject*>();
    // Starting over gives the module a new run and does not empty the old one. The old pointer is
    // only compared here, not followed.
    EXPECT_NE(before, after);
    EXPECT_EQ(after, store->run(Module::performance));
    // The new run has no results yet, so there is no task left to offer.
    EXPECT_EQ(store->cocktailAvailable(), 0);
    // The reload added at least one notification and the start over must add another. With 1 after
    // the scan, the reload brings at least 2, and the count must now be 3 or more.
    EXPECT_GT(count.count(), afterScan + 1);
}

} // namespace
} // namespace kestrova::app::test
