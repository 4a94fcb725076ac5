// The program keeps SQLite's locks on its database through whatever it does: another process
// opening the file meanwhile must find it in use, or its close removes the log under the program
// (or, on btrfs, writes beside an index it cannot see).
#include "StoreFixture.h"
#include "database/AppDatabase.h"
#include "support/MountedBtrfs.h"
#include "support/RecordLocks.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <map>
#include <sys/file.h>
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

// The program is open in another session of the user's, with no session bus in common: its folder's
// lock is held (here by another open of the lock file, which conflicts as another process's does).
// This start says so, and writes nothing to the home: no database, log or reserve.
TEST_F(AppStoreLocksTest, AStartMeetingTheProgramOpenElsewhereSaysSoAndWritesNothing) {
    openDatabase = [](bool) { return AppDatabase::onDisk(); };
    buildHome();
    fs::create_directories(AppDatabase::folder());
    const int held = ::open((AppDatabase::folder() / AppDatabase::lockFileName).c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto tree = [&] {
        std::map<std::string, int64_t> changed;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            changed[entry.path()] = st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec;
        }
        return changed;
    };
    const auto before = tree();

    boot();
    EXPECT_FALSE(store->db());
    EXPECT_EQ(store->bootError(), AppDatabase::inUseText);
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(fs::exists(AppDatabase::folder() / AppDatabase::fileName));
    ::close(held);
}

} // namespace
} // namespace kestrova::app::test
