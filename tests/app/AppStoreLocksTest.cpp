// The program keeps SQLite's locks on its database through whatever it does: another process
// opening the file meanwhile must find it in use, or its close removes the log under the program
// (or, on btrfs, writes beside an index it cannot see).
#include "StoreFixture.h"
#include "database/AppDatabase.h"
#include "support/HeldFlock.h"
#include "support/MountedBtrfs.h"
#include "support/RecordLocks.h"

#include <sqlite3.h>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace kestrova::app::test {
namespace {

namespace fs = std::filesystem;

class AppStoreLocksTest : public StoreFixture {
protected:
    // The database where a user's is, inside the home every module scans, which keeps the program's
    // own folder out as the user's program does.
    void SetUp() override {
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        if (!SafetyRules::isDenied(AppDatabase::folder().string()))
            GTEST_SKIP() << "the deny list took another test's database folder: this test runs in a process "
                            "of its own, as ctest runs it";
    }
    void openInHome() {
        openDatabase = [](bool) { return AppDatabase::onDisk(); };
        buildHome();
        boot();
        ASSERT_TRUE(store->db()) << store->bootError().value_or("");
    }

    // Each kind of work the program does, and after each, its locks on the database file and on the
    // shared index, where it keeps one (on btrfs the index is in its memory).
    void expectLocksKeptThroughEveryKindOfWork() {
        const fs::path file = AppDatabase::folder() / AppDatabase::fileName;
        const fs::path index = file.string() + "-shm";
        const bool sharedIndex = fs::exists(index);
        struct Step {
            const char* name;
            std::function<void()> work;
        } steps[] = {
            {"the start", [] {}},
            {"a Cleanup scan", [&] { scanAndWait(Module::cleanup); }},
            {"a Protection scan", [&] { scanAndWait(Module::protection); }},
            {"a Performance scan", [&] { scanAndWait(Module::performance); }},
            {"an Applications scan", [&] { scanAndWait(Module::applications); }},
            {"a Heapwise scan", [&] { scanAndWait(Module::heapwise); }},
            {"an Orbiscope scan",
             [&] {
                 store->setOrbiscopeLocation(QUrl::fromLocalFile(QString::fromStdString(home.string())));
                 scanAndWait(Module::orbiscope);
             }},
            {"an Omnisweep scan", [&] { scanAndWait(Module::omnisweep); }},
            {"a Cleanup run",
             [&] {
                 store->setAll(Module::cleanup, FindingCategory::systemJunk, true);
                 settle();
                 cleanAndWait(Module::cleanup, {FindingCategory::systemJunk});
                 ASSERT_TRUE(store->run(Module::cleanup)->lastRun());
             }},
            {"a checkpoint", [&] { store->db()->writer().restartLog(); }},
            {"the reserve kept", [&] { store->db()->keepReserve(); }},
            // As a connection of the program's own closes: SQLite keeps the others' locks.
            {"another connection opened and closed",
             [&] {
                 sqlite3* other = nullptr;
                 sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READONLY, nullptr);
                 sqlite3_exec(other, "SELECT COUNT(*) FROM finding", nullptr, nullptr, nullptr);
                 sqlite3_close(other);
             }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.work();
            EXPECT_TRUE(kestrova::test::holdsRecordLock(file))
                << "no lock on the database after " << step.name;
            if (sharedIndex) {
                EXPECT_TRUE(kestrova::test::holdsRecordLock(index))
                    << "no lock on the shared index after " << step.name;
            }
        }
    }
};

TEST_F(AppStoreLocksTest, TheProgramKeepsItsDatabaseLocksThroughEveryKindOfWork) {
    openInHome();
    expectLocksKeptThroughEveryKindOfWork();
}

// On btrfs the program holds the file alone with its log's index in its own memory; that lock is
// all that keeps another process from writing beside it.
TEST_F(AppStoreLocksTest, OnACopyOnWriteDiskTheProgramKeepsItsDatabaseLocksThroughEveryKindOfWork) {
    kestrova::test::MountedBtrfs disk(dir / "disk.img", home / ".local/share");
    KESTROVA_REQUIRE_MOUNT(disk);
    openInHome();
    expectLocksKeptThroughEveryKindOfWork();
}

// Another process holds the database folder's lock (here a child holding an flock on kestrova.lock,
// as the program open in another session, or this session's program still finishing its close,
// does). The start waits: it says what it waits for, by what the session bus tells of the holder,
// writes nothing to the home meanwhile (no database, log or reserve) and offers no scan; once the
// lock is let go, however long after, it opens the database by itself.
TEST_F(AppStoreLocksTest, AStartMeetingTheFolderHeldWaitsAndOpensOnceItIsLetGo) {
    struct Case {
        const char* name;
        bool closingHere;
        AppStore::StartupWait wait;
        QString title, text;
    } cases[] = {
        {"open in another session", false, AppStore::StartupWait::openElsewhere,
         AppStore::openElsewhereTitle,
         QString::fromUtf8(AppDatabase::inUseText) + AppStore::openElsewhereTail},
        {"this session's program finishing its close", true, AppStore::StartupWait::closingHere,
         AppStore::closingHereTitle, AppStore::closingHereText},
    };
    openDatabase = [](bool) { return AppDatabase::onDisk(); };
    buildHome();
    fs::create_directories(AppDatabase::folder());
    fs::path lock = AppDatabase::folder() / AppDatabase::lockFileName;
    auto tree = [&] {
        std::map<std::string, int64_t> changed;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            changed[entry.path()] = st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec;
        }
        return changed;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kestrova::test::HeldFlock holder(lock);
        ASSERT_TRUE(holder.held());
        const auto before = tree();
        auto env = environment();
        // Asked at each look at the lock.
        auto asked = std::make_shared<std::atomic<int>>(0);
        env.closingHere = [closing = c.closingHere, asked] {
            ++*asked;
            return closing;
        };
        store = std::make_unique<AppStore>(std::move(env));
        store->boot();
        ASSERT_TRUE(waitFor([&] { return store->startupWait() == c.wait; }));
        EXPECT_EQ(store->startupWaitName(), c.closingHere ? "closing" : "elsewhere");
        EXPECT_EQ(store->startupTitle(), c.title);
        EXPECT_EQ(store->startupText(), c.text);
        EXPECT_FALSE(store->db());
        EXPECT_FALSE(store->bootError());
        store->scan(Module::cleanup);
        EXPECT_EQ(phase(Module::cleanup), ModuleRun::Phase::idle);
        EXPECT_EQ(tree(), before);
        EXPECT_FALSE(fs::exists(AppDatabase::folder() / AppDatabase::fileName));

        // Still waiting after more looks, still without a word of failure.
        const int looks = *asked;
        ASSERT_TRUE(waitFor([&] { return *asked >= looks + 3; }));
        EXPECT_EQ(store->startupWait(), c.wait);
        EXPECT_FALSE(store->bootError());
        holder.release();
        ASSERT_TRUE(waitFor([&] { return store->db() != nullptr || store->bootError(); }));
        EXPECT_FALSE(store->bootError()) << *store->bootError();
        EXPECT_EQ(store->startupWait(), AppStore::StartupWait::none);
        EXPECT_TRUE(fs::exists(AppDatabase::folder() / AppDatabase::fileName));
        settle();
        store.reset();
        // This process keeps the lock for its life: a new holder needs a folder of its own.
        setenv("XDG_DATA_HOME", (home / ".local/share-next").c_str(), 1);
        fs::create_directories(AppDatabase::folder());
        lock = AppDatabase::folder() / AppDatabase::lockFileName;
    }
}

// This session's program ends between the start's two looks: the start finds the folder held, and
// by the time it asks the bus the program has given up its closing name. It let go of the folder
// before that name, so the start, finding no name, looks at the folder again and opens: it never
// says the program is open in another session.
TEST_F(AppStoreLocksTest, AStartWhoseHolderEndsBetweenItsTwoLooksOpensWithoutCallingItElsewhere) {
    openDatabase = [](bool) { return AppDatabase::onDisk(); };
    buildHome();
    setenv("XDG_DATA_HOME", (home / ".local/share-ending").c_str(), 1);
    fs::create_directories(AppDatabase::folder());
    kestrova::test::HeldFlock closing(AppDatabase::folder() / AppDatabase::lockFileName);
    ASSERT_TRUE(closing.held());
    auto env = environment();
    env.closingHere = [&closing] {
        // It ends now, folder first, then its name.
        closing.release();
        return false;
    };
    store = std::make_unique<AppStore>(std::move(env));
    std::vector<AppStore::StartupWait> shown;
    QObject::connect(store.get(), &AppStore::startupWaitChanged,
                     [&] { shown.push_back(store->startupWait()); });
    store->boot();
    ASSERT_TRUE(waitFor([&] { return store->db() != nullptr || store->bootError(); }));
    EXPECT_FALSE(store->bootError());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), AppStore::StartupWait::openElsewhere), 0);
    settle();
}

} // namespace
} // namespace kestrova::app::test
