// Two programs over one database file: the first keeps SQLite's locks on it through its work, so
// another that opens the file meanwhile neither removes the log under it nor writes beside it; and
// a program that finds the database folder held by another says so before it touches anything.
#include "database/AppDatabase.h"
#include "files/IgnoreList.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/IgnoreRule.h"
#include "models/ScanSession.h"
#include "support/MountedBtrfs.h"
#include "support/RecordLocks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// The program a test stands beside: a forked process running `work`, which tells the test each time
// it gets somewhere and waits there for the test's word. It dies by SIGKILL, as a crash or a power
// cut ends a program, wherever it stands then.
class OtherProgram {
public:
    explicit OtherProgram(const std::function<void(OtherProgram&)>& work) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            toTest_ = up[1];
            fromTest_ = down[0];
            try {
                work(*this);
            } catch (...) {
                std::_Exit(1);
            }
            for (;;)
                ::pause();
        }
        ::close(up[1]);
        ::close(down[0]);
        fromChild_ = up[0];
        toChild_ = down[1];
    }
    ~OtherProgram() { kill(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // In the other program.
    void reached() {
        char byte = 1;
        (void)!::write(toTest_, &byte, 1);
    }
    void awaitWord() {
        char byte = 0;
        if (::read(fromTest_, &byte, 1) != 1)
            std::_Exit(1);
    }

    // In the test: false when the program ended before it got there.
    bool waitReached() {
        char byte = 0;
        return pid_ > 0 && ::read(fromChild_, &byte, 1) == 1;
    }
    void sayGo() {
        char byte = 1;
        (void)!::write(toChild_, &byte, 1);
    }
    pid_t pid() const { return pid_; }
    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ::close(fromChild_);
        ::close(toChild_);
    }

private:
    pid_t pid_ = -1;
    int toTest_ = -1, fromTest_ = -1, fromChild_ = -1, toChild_ = -1;
};

// What a scan leaves: its session, a group and `count` findings, stored in batches as scans store
// what they found.
void storeScan(AppDatabase& db, size_t count) {
    ScanSession session(Module::cleanup, std::nullopt, true);
    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    db.write({}, [&](Connection& connection) { connection.insert(session); });
    db.writeInBatches({}, count, 100, [&](Connection& connection, size_t begin, size_t end) {
        if (begin == 0)
            connection.insert(group);
        for (size_t i = begin; i < end; ++i)
            connection.insert(Finding(session.id, group.id, FindingCategory::systemJunk,
                                      "/home/al/.cache/app/" + std::to_string(i), std::to_string(i),
                                      std::nullopt, 4096, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, true, Finding::SelectionReason::smart, false));
    });
}

int64_t count(AppDatabase& db, const std::string& sql) {
    return db.read([&](Connection& connection) { return connection.scalar<int64_t>(sql).value_or(-1); });
}

std::string integrity(AppDatabase& db) {
    return db.read([](Connection& connection) {
        return connection.scalar<std::string>("PRAGMA integrity_check").value_or("");
    });
}

// Another user of the file, such as the sqlite3 shell: opens it, runs `sql`, closes it. Its close
// checkpoints the log and removes it when it finds no other process on the file.
int visit(const fs::path& file, const char* sql) {
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    const int result = sqlite3_exec(other, sql, nullptr, nullptr, nullptr);
    sqlite3_close(other);
    return result;
}

class DatabaseLocksTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1); }
    static fs::path file() { return AppDatabase::folder() / AppDatabase::fileName; }

    test::TempDir dir{"locks"};
};

// The first program has scanned; another (the sqlite3 shell, say) opens the file to read it and to
// clean it, and closes it again; the first adds an ignore rule and is killed. On every disk the
// program keeps the log's index in its own memory and holds the file alone: the other is refused as
// busy, its close leaves the log alone, and the next start finds the scan and the rule.
TEST_F(DatabaseLocksTest, AnotherUserOfTheFileIsRefusedWhileTheProgramHasItOpen) {
    for (const bool btrfs : {false, true}) {
        SCOPED_TRACE(btrfs ? "btrfs" : "the tests' disk");
        std::optional<test::MountedBtrfs> disk;
        if (btrfs) {
            disk.emplace(dir / "disk.img", dir / "data");
            KESTROVA_REQUIRE_MOUNT(*disk);
        }
        setenv("XDG_DATA_HOME", (dir / (btrfs ? "data/share" : "share")).c_str(), 1);
        const IgnoreRule rule(std::string(IgnoreList::module(FindingCategory::systemJunk)),
                              std::string(IgnoreList::pathKind), (dir / "keep").string(), "settings");
        OtherProgram first([&](OtherProgram& self) {
            auto db = AppDatabase::onDisk();
            storeScan(*db, 300);
            self.reached();
            self.awaitWord();
            db->write({}, [&](Connection& connection) { connection.insert(rule); });
            self.reached();
        });
        ASSERT_TRUE(first.waitReached());
        EXPECT_TRUE(test::holdsRecordLock(file(), first.pid())) << "the scan let go of SQLite's locks";
        EXPECT_FALSE(fs::exists(file().string() + "-shm")) << "the log's index is on the disk";
        EXPECT_EQ(visit(file(), "SELECT COUNT(*) FROM finding"), SQLITE_BUSY);
        EXPECT_EQ(visit(file(), "BEGIN IMMEDIATE; DELETE FROM finding; COMMIT"), SQLITE_BUSY)
            << "another program wrote beside the scanning one";
        first.sayGo();
        ASSERT_TRUE(first.waitReached());
        first.kill();

        auto db = AppDatabase::onDisk();
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), 300);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM ignore_rule WHERE id = '" + rule.id + "'"), 1)
            << "the rule written after the other's visit is lost";
        EXPECT_EQ(integrity(*db), "ok");
    }
}

// The database folder's lock is held by another program (here another open of the lock file, which
// conflicts as another process's would): the open says the program is open already and makes,
// changes and locks nothing there. Once it is let go the database opens, as often as this process
// asks, and the lock survives a stray open and close of its file.
TEST_F(DatabaseLocksTest, AFolderHeldByAnotherProgramIsLeftAsItIs) {
    const fs::path folder = AppDatabase::folder();
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const fs::path lock = folder / AppDatabase::lockFileName;
    auto listing = [&] {
        std::map<std::string, std::pair<uintmax_t, int64_t>> entries;
        for (const auto& entry : fs::directory_iterator(folder)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            entries[entry.path().filename()] = {st.st_size,
                                                st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec};
        }
        struct stat st {};
        ::stat(folder.c_str(), &st);
        entries["."] = {st.st_mode, st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec};
        return entries;
    };
    {
        const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        const auto before = listing();
        try {
            AppDatabase::onDisk();
            ADD_FAILURE() << "opened beside the program holding the folder";
        } catch (const AppDatabase::InUse& error) {
            EXPECT_STREQ(error.what(), AppDatabase::inUseText);
        }
        EXPECT_EQ(listing(), before);
        EXPECT_FALSE(fs::exists(file()));
        ::close(held);
    }

    auto db = AppDatabase::onDisk();
    EXPECT_NO_THROW(AppDatabase::onDisk());
    EXPECT_TRUE(test::holdsRecordLock(file())) << "a second handle let go of the first one's locks";
    ::close(::open(lock.c_str(), O_RDONLY | O_CLOEXEC));
    const int other = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the folder's lock went with a stray close";
    ::close(other);
}

} // namespace
} // namespace kestrova
