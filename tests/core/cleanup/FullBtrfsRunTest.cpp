// Runs on btrfs disks that are full in the ways btrfs users meet, as an ordinary user (nobody)
// whose home, Trash and database share a loop-mounted disk: its metadata full of small files (a
// new file refused while df still shows room), its data full to the last block while the run
// removes files too small to give data any room, and a run killed there. Each run removes what
// was ticked with every item recorded, and leaves the program's own files (the reserve, the
// write-ahead log) for the next start.
#include "cleanup/CleanupService.h"
#include "cleanup/RunRecovery.h"
#include "database/AppDatabase.h"
#include "database/DiskReserve.h"
#include "junk/CleanupScanner.h"
#include "models/CleanupLog.h"
#include "models/FindingGroup.h"
#include "platform/Clock.h"
#include "platform/Trash.h"
#include "removal/RemovalTarget.h"
#include "removal/RunJournal.h"
#include "support/AsNobody.h"
#include "support/FullDisk.h"
#include "support/MountedBtrfs.h"
#include "support/MountedExt4.h"
#include "support/MountedTmpfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::Disk;
using test::UserFolders;
using test::Writer;
using test::fillToTheLastBlock;
using test::metadataFilled;



// `count` files of 100 bytes (kept inside btrfs's metadata) in `folder`, ticked cache findings.
std::vector<Finding> smallFiles(const fs::path& folder, int count, const ScanSession& session,
                                const FindingGroup& group) {
    fs::create_directories(folder);
    const std::string contents(100, 'c');
    std::vector<Finding> findings;
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / (std::to_string(i) + ".bin");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(fd, contents.data(), contents.size()), 100);
        ::close(fd);
        struct stat st {};
        ::lstat(file.c_str(), &st);
        findings.emplace_back(session.id, group.id, FindingCategory::systemJunk, file.string(),
                              file.filename().string(), std::nullopt, 4096, static_cast<int64_t>(st.st_ino),
                              std::nullopt, std::nullopt, std::nullopt, true,
                              Finding::SelectionReason::manual, false);
    }
    return findings;
}

// What a scan left: its session and the findings it stored.
struct Scanned {
    ScanSession session{Module::cleanup, std::nullopt, true};
    std::vector<Finding> findings;
};

// `count` files of 100 bytes in `folder`, found by a scan and stored as a scan stores them, which
// leaves the write-ahead log cut back to the room it keeps rather than as large as one
// transaction of all the findings would make it; the database is closed again.
// With several folders, the run takes them in the order given.
Scanned scannedSmallFiles(const std::vector<fs::path>& folders, int count) {
    Scanned scan;
    FindingGroup group(scan.session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    for (size_t at = 0; at < folders.size(); ++at)
        for (auto& finding : smallFiles(folders[at], count, scan.session, group)) {
            // A run goes from the largest finding down.
            finding.bytes = static_cast<int64_t>(folders.size() - at) * 4096;
            scan.findings.push_back(std::move(finding));
        }
    auto db = AppDatabase::onDisk();
    db->write({}, [&](Connection& connection) { connection.insert(scan.session); });
    db->writeInBatches({}, scan.findings.size(), CleanupScanner::storeBatchRows,
                       [&](Connection& connection, size_t begin, size_t end) {
                           if (begin == 0)
                               connection.insert(group);
                           for (size_t i = begin; i < end; ++i)
                               connection.insert(scan.findings[i]);
                       });
    return scan;
}

Scanned scannedSmallFiles(const fs::path& folder, int count) {
    return scannedSmallFiles(std::vector{folder}, count);
}



int64_t count(AppDatabase& db, const char* sql) {
    return db.read([&](Connection& connection) { return connection.scalar<int64_t>(sql).value_or(-1); });
}

int64_t heldBytes(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_blocks * 512 : -1;
}

// Every item is gone, with its one row saying so, and the run that removed them stored done, once
// the rows its end left waiting in its journal (it waits seconds at most for a slow disk) are
// stored alongside.
void expectAllRecorded(AppDatabase& db, const std::vector<Finding>& findings, const char* action) {
    const auto setRight = RunRecovery::afterCrash(db);
    EXPECT_TRUE(setRight.failures.empty()) << setRight.failures.front();
    for (const auto& finding : findings)
        EXPECT_FALSE(fs::exists(finding.path)) << finding.path;
    const auto items = static_cast<int64_t>(findings.size());
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM finding"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM cleanup_log"), items);
    EXPECT_EQ(db.read([&](Connection& connection) {
        return connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE ok = 1 AND action = ?",
                                          std::string(action));
    }),
              items);
    EXPECT_EQ(count(db, "SELECT COALESCE(SUM(items_removed), 0) FROM cleanup_run"), items);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM cleanup_run WHERE status NOT IN ('done')"), 0);
}

// The disk's metadata is full: a new file is refused while df shows room. The program opens there,
// start after start, and a delete run removes every ticked item as rm would, each recorded; its
// reserve and write-ahead log are still there after, for the next start.
TEST(FullBtrfsRunTest, ADiskWhoseMetadataIsFullOpensAndIsCleanedWithEveryItemRecorded) {
    constexpr int items = 1000;
    Disk disk("metadata-full", 160);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        const auto scan = scannedSmallFiles(data / "Caches", items);
        const auto& [session, findings] = scan;
        ASSERT_TRUE(metadataFilled(data)) << "the metadata did not fill";
        const fs::path reserve = AppDatabase::folder() / DiskReserve::fileName;
        const fs::path log = AppDatabase::folder() / (std::string(AppDatabase::fileName) + "-wal");
        // Two ordinary starts, then the run.
        for (int start = 0; start < 2; ++start) {
            std::shared_ptr<AppDatabase> db;
            ASSERT_NO_THROW(db = AppDatabase::onDisk()) << "start " << start;
            RunRecovery::afterCrash(*db);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items);
        }
        EXPECT_TRUE(fs::exists(reserve));
        EXPECT_TRUE(fs::exists(log));
        std::shared_ptr<AppDatabase> db;
        ASSERT_NO_THROW(db = AppDatabase::onDisk());
        CleanupRun run;
        try {
            run = CleanupService(db, nullptr)
                      .clean({}, session, std::vector{FindingCategory::systemJunk},
                             CleanupRun::Policy::delete_, {});
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the run failed: " << error.what();
        }
        EXPECT_EQ(run.itemsRemoved, items);
        expectAllRecorded(*db, findings, CleanupLog::deleted);
        db.reset();
        EXPECT_TRUE(fs::exists(reserve));
        EXPECT_TRUE(fs::exists(log));
        // The next start finds what the run left.
        ASSERT_NO_THROW(db = AppDatabase::onDisk());
        EXPECT_TRUE(RunRecovery::afterCrash(*db).interrupted.empty());
        expectAllRecorded(*db, findings, CleanupLog::deleted);
        EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
    });
}

// A disk whose metadata is full refuses a removal's private folder, or (in use, with a little room
// freed here and there) makes it and then refuses to move an item into it, only after waiting for a
// commit of the whole disk; the removals in place free room for the folder again long before they
// free enough for the move. From the first refusal on, the run deletes that disk's items in place
// without asking it again, wherever they lie on it, and keeps going through the private folder on
// a disk that still takes the move. Watched as the folders holding the items see it: the private
// folders made in them.
struct RefusedMoveCase {
    const char* name;
    // What the disk refuses when the run starts: "the folder" or "a move into it".
    const char* refused;
    int folders;
    int itemsEach;
    // A folder of as many items on another disk, with room, after those of the full one.
    bool roomyDiskAfter;
};

// What the full disk refuses of a private folder made in `folder`: the folder, or moving `file`
// into it; "nothing" where it takes both (the move is then undone).
std::string refusedIn(const fs::path& folder, const fs::path& file) {
    const fs::path probe = folder / "probe";
    if (::mkdir(probe.c_str(), 0700) != 0)
        return errno == ENOSPC ? "the folder" : std::strerror(errno);
    const bool moved = ::rename(file.c_str(), (probe / "moved").c_str()) == 0;
    const int code = errno;
    if (moved)
        ::rename((probe / "moved").c_str(), file.c_str());
    ::rmdir(probe.c_str());
    return moved ? "nothing" : code == ENOSPC ? "a move into it" : std::strerror(code);
}

void PrintTo(const RefusedMoveCase& c, std::ostream* out) {
    *out << c.name;
}

class MovesRefusedForRoom : public ::testing::TestWithParam<RefusedMoveCase> {};

// How many private folders were made in each watched folder (by watch) since it was watched.
std::map<int, int> privateFoldersMade(int watch) {
    std::map<int, int> made;
    alignas(struct inotify_event) char buffer[65536];
    ssize_t length;
    while ((length = ::read(watch, buffer, sizeof buffer)) > 0)
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(at);
            EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u);
            if ((event->mask & IN_ISDIR) != 0 && event->len > 0 &&
                std::string_view(event->name).starts_with(RemovalTarget::stagingPrefix))
                ++made[event->wd];
            at += sizeof(struct inotify_event) + event->len;
        }
    return made;
}

TEST_P(MovesRefusedForRoom, ARunWhoseMovesIntoThePrivateFolderAreRefusedGoesOnWithoutThem) {
    const RefusedMoveCase& c = GetParam();
    Disk disk("refused-moves", 160);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    std::optional<test::MountedTmpfs> roomy;
    if (c.roomyDiskAfter) {
        roomy.emplace(disk.here / "roomy", "size=64m");
        KESTROVA_REQUIRE_MOUNT(*roomy);
        ::chown((disk.here / "roomy").c_str(), test::nobody, test::nobody);
    }
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        std::vector<fs::path> full;
        for (int folder = 0; folder < c.folders; ++folder)
            full.push_back(data / "Caches" / std::to_string(folder));
        std::vector<fs::path> all = full;
        if (roomy)
            all.push_back(disk.here / "roomy" / "Caches");
        const auto scan = scannedSmallFiles(all, c.itemsEach);
        const auto& [session, findings] = scan;
        ASSERT_TRUE(metadataFilled(data)) << "the metadata did not fill";
        if (std::string_view(c.refused) == "a move into it")
            for (int mail = 0; mail < 100; ++mail)
                fs::remove(data / "mail/0" / std::to_string(mail));
        ASSERT_EQ(refusedIn(full[0], data / "mail/0/4999"), c.refused);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        std::vector<int> watched;
        for (const auto& folder : all)
            watched.push_back(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_ONLYDIR));
        ASSERT_EQ(std::ranges::count(watched, -1), 0);
        auto db = AppDatabase::onDisk();
        CleanupRun run;
        try {
            run = CleanupService(db, nullptr)
                      .clean({}, session, std::vector{FindingCategory::systemJunk},
                             CleanupRun::Policy::delete_, {});
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the run failed: " << error.what();
        }
        EXPECT_EQ(run.itemsRemoved, static_cast<int>(findings.size()));
        expectAllRecorded(*db, findings, CleanupLog::deleted);
        const auto made = privateFoldersMade(watch);
        ::close(watch);
        int madeOnTheFullDisk = 0;
        for (int folder = 0; folder < c.folders; ++folder)
            madeOnTheFullDisk += made.contains(watched[folder]) ? made.at(watched[folder]) : 0;
        // The one the disk refused the first move into, or none where it refused the folder.
        EXPECT_EQ(madeOnTheFullDisk, std::string_view(c.refused) == "the folder" ? 0 : 1);
        if (roomy) {
            EXPECT_EQ(made.contains(watched.back()) ? made.at(watched.back()) : 0, 1)
                << "the disk with room lost its private folder";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    FullBtrfsRunTest, MovesRefusedForRoom,
    ::testing::Values(RefusedMoveCase{"FolderRefused", "the folder", 1, 300, false},
                      RefusedMoveCase{"MoveRefused", "a move into it", 1, 300, false},
                      RefusedMoveCase{"MoveRefusedInManyFolders", "a move into it", 6, 50, false},
                      RefusedMoveCase{"MoveRefusedBeforeADiskWithRoom", "a move into it", 2, 100, true}),
    [](const ::testing::TestParamInfo<RefusedMoveCase>& each) { return std::string(each.param.name); });

// Moving to the Trash where the disk's metadata is full and the user has no Trash folder yet: the
// disk has no room to make one. The run stops at the first item and says the Trash has no room on
// the full disk, rather than failing every item as if there were no Trash to be had.
TEST(FullBtrfsRunTest, ATrashRunWithNoTrashFolderOnADiskWhoseMetadataIsFullSaysTheTrashHasNoRoom) {
    constexpr int items = 50;
    Disk disk("no-trash-folder", 160);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        const auto scan = scannedSmallFiles(data / "Caches", items);
        const auto& [session, findings] = scan;
        ASSERT_TRUE(metadataFilled(data)) << "the metadata did not fill";
        ASSERT_FALSE(fs::exists(Trash::homeTrashLocation()));
        auto db = AppDatabase::onDisk();
        std::string said;
        try {
            CleanupService(db, nullptr)
                .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::trash, {});
        } catch (const RunFailed& error) {
            said = error.what();
        }
        EXPECT_EQ(said, CleanupService::trashFullText);
        for (const auto& finding : findings)
            EXPECT_TRUE(fs::exists(finding.path)) << finding.path;
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 0"), 0);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_run WHERE status = 'failed'"), 1);
    });
}


// Small files on a disk full to its last block, past the count whose rows the room the program's
// files held could take: removing them gives data no room, and the run finishes in one go with
// every item recorded. A batch of a run's rows writes over nearly every page of the findings' and
// the log's identifier indexes, so the write-ahead log keeps room to match the findings a scan
// stored. Moved to the Trash they free nothing at all, and each takes a record; the disk's data
// having taken its last chunk, its metadata cannot grow, and btrfs refuses a rename for room there
// long before it refuses a new file. Each case a test of its own, for its time.
struct LastBlockCase {
    const char* name;
    CleanupRun::Policy policy;
    int items;
    off_t diskMegabytes;
    const char* action;
};

void PrintTo(const LastBlockCase& c, std::ostream* out) {
    *out << c.name << ", " << c.items << " items on " << c.diskMegabytes << " MB";
}

class ManySmallFilesOnAFullDisk : public ::testing::TestWithParam<LastBlockCase> {};

TEST_P(ManySmallFilesOnAFullDisk, ARunOfManySmallFilesOnADiskFullToTheLastBlockFinishes) {
    const LastBlockCase& c = GetParam();
    Disk disk("last-block", c.diskMegabytes);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        const auto scan = scannedSmallFiles(data / "Caches", c.items);
        const auto& [session, findings] = scan;
        auto db = AppDatabase::onDisk();
        fillToTheLastBlock(data / "filler");
        CleanupRun run;
        try {
            run = CleanupService(db, nullptr)
                      .clean({}, session, std::vector{FindingCategory::systemJunk}, c.policy, {});
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the run failed: " << error.what();
        }
        ASSERT_EQ(run.itemsRemoved, c.items);
        expectAllRecorded(*db, findings, c.action);
        EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
    });
}

INSTANTIATE_TEST_SUITE_P(
    FullBtrfsRunTest, ManySmallFilesOnAFullDisk,
    ::testing::Values(LastBlockCase{"delete", CleanupRun::Policy::delete_, 100000, 1024, CleanupLog::deleted},
                      LastBlockCase{"Trash", CleanupRun::Policy::trash, 20000, 300, CleanupLog::trashed}),
    [](const ::testing::TestParamInfo<LastBlockCase>& each) { return std::string(each.param.name); });

// The disk full to its last block and another program still filling it while the run goes: the run
// removes every item at about the pace it has with room (a run that waited on the disk for each
// item crawled for many minutes, and is stopped here long before that), and ends done, never
// "failed" nor asking the user to free space. The rows the disk did not take meanwhile wait in the
// run's journal, on that disk: the user logs out (the runtime folder emptied), and the next start
// with room stores them, every item recorded once, and the reserve whole again.
TEST(FullBtrfsRunTest, ARunOnAFullDiskThatAnotherProgramKeepsFillingRemovesEverythingAndRecordsIt) {
    constexpr int items = 10000;
    // Some 20 times the run's time with room.
    constexpr auto bound = std::chrono::seconds(90);
    for (const auto kind : {Disk::Kind::btrfs, Disk::Kind::ext4}) {
        SCOPED_TRACE(kind == Disk::Kind::btrfs ? "btrfs" : "ext4");
        Disk disk("kept-filling", 300, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        // The user's runtime folder is in memory, as a desktop session has it.
        test::MountedTmpfs runtime(disk.here / "runtime", "size=64m,mode=0777");
        KESTROVA_REQUIRE_MOUNT(runtime);
        const fs::path data = disk.here / "data";
        test::asNobody([&] {
            UserFolders folders(data, disk.here / "runtime");
            const auto scan = scannedSmallFiles(data / "Caches", items);
            const auto& [session, findings] = scan;
            {
                auto db = AppDatabase::onDisk();
                fillToTheLastBlock(data / "download");
                std::optional<Writer> writer(std::in_place, data / "download");
                std::stop_source tooLong;
                std::jthread watchdog([&](std::stop_token done) {
                    std::mutex mutex;
                    std::condition_variable_any wake;
                    std::unique_lock lock(mutex);
                    wake.wait_for(lock, done, bound, [] { return false; });
                    if (!done.stop_requested())
                        tooLong.request_stop();
                });
                CleanupRun run;
                try {
                    run = CleanupService(db, nullptr)
                              .clean(tooLong.get_token(), session, std::vector{FindingCategory::systemJunk},
                                     CleanupRun::Policy::delete_, {});
                } catch (const std::exception& error) {
                    ADD_FAILURE() << "the run failed: " << error.what();
                }
                watchdog.request_stop();
                watchdog.join();
                EXPECT_FALSE(tooLong.stop_requested())
                    << "the run still went after " << bound.count() << " s";
                EXPECT_EQ(run.status, CleanupRun::Status::done);
                EXPECT_EQ(run.itemsRemoved, items);
                for (const auto& finding : findings)
                    EXPECT_FALSE(fs::exists(finding.path)) << finding.path;
                // What the disk took is true: never more rows than items, none of them failed.
                EXPECT_LE(count(*db, "SELECT COUNT(*) FROM cleanup_log"), items);
                EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 0"), 0);
                writer.reset();
            }
            // The user logs out, which empties the runtime folder; the other program is done and
            // its file goes: the next start stores what waited.
            fs::remove_all(disk.here / "runtime" / AppDatabase::folderName);
            fs::remove(data / "download");
            ::sync();
            auto db = AppDatabase::onDisk();
            RunRecovery::afterCrash(*db);
            expectAllRecorded(*db, findings, CleanupLog::deleted);
            EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
            EXPECT_GE(heldBytes(AppDatabase::folder() / DiskReserve::fileName), DiskReserve::bytes);
        });
    }
}

// `count` files of `bytes` each in `folder`, as downloads or disk images are: ticked findings of the
// group's category, measured as du measures them.
std::vector<Finding> largeFiles(const fs::path& folder, int count, int64_t bytes, const ScanSession& session,
                                const FindingGroup& group) {
    fs::create_directories(folder);
    const std::string block(1024 * 1024, 'l');
    std::vector<Finding> findings;
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / ("image-" + std::to_string(i) + ".iso");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        for (int64_t written = 0; written < bytes; written += static_cast<int64_t>(block.size()))
            EXPECT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ::close(fd);
        struct stat st {};
        ::lstat(file.c_str(), &st);
        findings.emplace_back(session.id, group.id, group.category, file.string(), file.filename().string(),
                              std::nullopt, static_cast<int64_t>(st.st_blocks) * 512,
                              static_cast<int64_t>(st.st_ino), std::nullopt, std::nullopt, std::nullopt, true,
                              Finding::SelectionReason::manual, false);
    }
    return findings;
}

// Stores a scan as the scanner does: where the disk has no room for it, it is held in memory.
void storeScan(AppDatabase& db, const ScanSession& session, const std::vector<FindingGroup>& groups,
               const std::vector<Finding>& findings) {
    db.writeInBatches({}, findings.size(), CleanupScanner::storeBatchRows,
                      [&](Connection& connection, size_t begin, size_t end) {
                          if (begin == 0) {
                              connection.insert(session);
                              for (const auto& group : groups)
                                  connection.insert(group);
                          }
                          for (size_t i = begin; i < end; ++i)
                              connection.insert(findings[i]);
                      });
}

// Another program keeps the disk full (it was full to its last block) while the user first moves
// large files to the Trash, which frees nothing, and then deletes for good what the Trash holds.
// Whatever the Trash run spent of the room the program holds for its records, that room is the
// program's again when the run ends, before the other program can take it: the delete run after it
// starts, removes everything and frees the room, and after each run the reserve is whole.
TEST(FullBtrfsRunTest, AfterATrashRunOnADiskKeptFullTheReserveIsHeldAndTheDeleteRunFreesTheRoom) {
    constexpr int items = 4;
    constexpr int64_t itemBytes = 8 * 1024 * 1024;
    for (const auto kind : {Disk::Kind::btrfs, Disk::Kind::ext4}) {
        SCOPED_TRACE(kind == Disk::Kind::btrfs ? "btrfs" : "ext4");
        Disk disk("trash-then-delete", 300, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        const fs::path data = disk.here / "data";
        test::asNobody([&] {
            UserFolders folders(data, disk.here / "runtime");
            const fs::path reserve = data / AppDatabase::folderName / DiskReserve::fileName;
            auto db = AppDatabase::onDisk();
            ScanSession first(Module::cleanup, std::nullopt, true);
            const FindingGroup downloads(first.id, FindingCategory::systemJunk, "Old Downloads", std::nullopt,
                                         0);
            const auto ticked = largeFiles(data / "Downloads", items, itemBytes, first, downloads);
            storeScan(*db, first, {downloads}, ticked);
            ASSERT_GE(heldBytes(reserve), DiskReserve::bytes);
            fillToTheLastBlock(data / "download");
            Writer writer(data / "download");
            // While a run goes, the other program has its chance at whatever room the disk shows, as
            // much as the reserve holds.
            constexpr int writesEach = static_cast<int>(DiskReserve::bytes / Writer::blockBytes / items);
            auto clean = [&](const ScanSession& session, std::vector<FindingCategory> categories,
                             CleanupRun::Policy policy) {
                try {
                    const auto run =
                        CleanupService(db, nullptr)
                            .clean({}, session, categories, policy,
                                   [&](const CleanProgressEvent&) { writer.writes(writesEach); });
                    return std::string(rawValue(run.status)) + ", " + std::to_string(run.itemsRemoved) +
                           " removed, " + std::to_string(run.itemsFailed) + " failed";
                } catch (const std::exception& error) {
                    return std::string(error.what());
                }
            };

            // On ext4 the Trash has no block for an item's record and the run stops at the first; on
            // btrfs it moves those whose records the disk takes. Either way it frees nothing.
            const auto trashed = clean(first, {FindingCategory::systemJunk}, CleanupRun::Policy::trash);
            EXPECT_GE(heldBytes(reserve), DiskReserve::bytes) << "after the Trash run: " << trashed;

            // The user's next scan finds the files in the Trash, or where they were.
            ScanSession next(Module::cleanup, std::nullopt, true);
            const FindingGroup inTrash(next.id, FindingCategory::trash, "Trash", std::nullopt, 0);
            const FindingGroup left(next.id, FindingCategory::systemJunk, "Old Downloads", std::nullopt, 0);
            std::vector<Finding> found;
            for (const auto& finding : ticked) {
                const fs::path moved = fs::path(Trash::homeTrashLocation()) / "files" / finding.displayName;
                const bool wasTrashed = fs::exists(moved);
                Finding again = finding;
                again.id = newID();
                again.sessionId = next.id;
                again.groupId = wasTrashed ? inTrash.id : left.id;
                again.category = wasTrashed ? FindingCategory::trash : FindingCategory::systemJunk;
                if (wasTrashed)
                    again.path = moved.string();
                found.push_back(std::move(again));
            }
            storeScan(*db, next, {inTrash, left}, found);
            const auto deleted = clean(next, {FindingCategory::trash, FindingCategory::systemJunk},
                                       CleanupRun::Policy::delete_);
            EXPECT_EQ(deleted, "done, " + std::to_string(items) + " removed, 0 failed")
                << "after a Trash run that said: " << trashed;
            for (const auto& finding : found)
                EXPECT_FALSE(fs::exists(finding.path)) << finding.path;
            EXPECT_GE(heldBytes(reserve), DiskReserve::bytes) << "after the delete run: " << deleted;
        });
    }
}

// A scan on a disk with less than 256 MB free keeps what it found in memory, as the window's scan
// does (AppDatabase::holdScansInMemoryWhereFull): `findings` (of `scan`'s group) are stored there.
void heldInMemory(AppDatabase& db, const ScanSession& session, const std::vector<Finding>& findings) {
    ASSERT_TRUE(db.holdScansInMemoryWhereFull()) << "the scan was not kept in memory";
    db.write({}, [&](Connection& connection) { connection.insert(session); });
    FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    group.id = *findings.front().groupId;
    db.writeInBatches({}, findings.size(), CleanupScanner::storeBatchRows,
                      [&](Connection& connection, size_t begin, size_t end) {
                          if (begin == 0)
                              connection.insert(group);
                          for (size_t i = begin; i < end; ++i)
                              connection.insert(findings[i]);
                      });
}

// `count` small files in `folder`, ticked, as a scan finds them: nothing stored yet.
Scanned foundSmallFiles(const fs::path& folder, int count) {
    Scanned scan;
    FindingGroup group(scan.session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
    scan.findings = smallFiles(folder, count, scan.session, group);
    return scan;
}

// A delete run of 20,000 small files over a scan kept in memory, on a btrfs disk full to its last
// block, with another program still appending to it or not. What the next start would need of an
// item no row of the database holds is in the run's journal before the first removal, once; each
// item is then named there in as few bytes as one of a scan stored. A journal that described each
// item as it took it held a fifth of them in the room the program keeps, and the run stopped there.
// Each case a test of its own, for its time.
class HeldInMemoryOnAFullDisk : public ::testing::TestWithParam<bool> {};

TEST_P(HeldInMemoryOnAFullDisk, ADeleteRunOverAScanHeldInMemoryOnADiskFullToItsLastBlockRemovesEveryItem) {
    constexpr int items = 20000;
    const bool writing = GetParam();
    Disk disk("held-in-memory", 300);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        const auto scan = foundSmallFiles(data / "Caches", items);
        const auto& [session, findings] = scan;
        auto db = AppDatabase::onDisk();
        fillToTheLastBlock(data / "download");
        std::optional<Writer> writer;
        if (writing)
            writer.emplace(data / "download");
        heldInMemory(*db, session, findings);
        CleanupRun run;
        try {
            run = CleanupService(db, nullptr)
                      .clean({}, session, std::vector{FindingCategory::systemJunk},
                             CleanupRun::Policy::delete_, {});
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the run failed: " << error.what();
        }
        writer.reset();
        EXPECT_EQ(run.status, CleanupRun::Status::done);
        EXPECT_EQ(run.itemsRemoved, items);
        const auto left = std::count_if(findings.begin(), findings.end(),
                                        [](const Finding& finding) { return fs::exists(finding.path); });
        EXPECT_EQ(left, 0);
        // Once the disk has room, what still waits in the journal is stored: each item once.
        fs::remove(data / "download");
        ::sync();
        RunRecovery::afterCrash(*db);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 1"), items);
        EXPECT_EQ(count(*db, "SELECT COUNT(DISTINCT path) FROM cleanup_log"), items);
        EXPECT_EQ(count(*db, "SELECT COALESCE(SUM(bytes), 0) FROM cleanup_log"), items * int64_t(4096));
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), 0);
        EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
    });
}

INSTANTIATE_TEST_SUITE_P(FullBtrfsRunTest, HeldInMemoryOnAFullDisk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& each) {
                             return std::string(each.param ? "with_a_writer" : "without_a_writer");
                         });

// The same run killed well past where a journal describing each item as it went would have stopped
// it: the next start records each item that went once, with its size, under the run; the rest
// stays where it is, with no row.
TEST(FullBtrfsRunTest, ARunOverAScanHeldInMemoryKilledOnAFullDiskHasEachItemRecordedOnce) {
    constexpr int items = 12000;
    constexpr int killAt = 9000;
    Disk disk("held-in-memory-killed", 300);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        const auto scan = foundSmallFiles(data / "Caches", items);
        const auto& [session, findings] = scan;
        // The program was started while the disk had room.
        AppDatabase::onDisk().reset();
        fillToTheLastBlock(data / "download");
        const pid_t child = ::fork();
        if (child == 0) {
            auto db = AppDatabase::onDisk();
            heldInMemory(*db, session, findings);
            try {
                CleanupService(db, nullptr)
                    .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                           [&](const CleanProgressEvent& event) {
                               if (event.done == killAt)
                                   ::kill(::getpid(), SIGKILL);
                           });
            } catch (const std::exception& error) {
                std::fprintf(stderr, "the run failed: %s\n", error.what());
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
        fs::remove(data / "download");
        auto db = AppDatabase::onDisk();
        const auto recovered = RunRecovery::afterCrash(*db);
        EXPECT_TRUE(recovered.setAside.empty());
        ASSERT_EQ(recovered.interrupted.size(), 1u);
        std::map<std::string, std::vector<CleanupLog>> rowsOf;
        for (auto& row : db->read([](Connection& connection) { return connection.fetchAll<CleanupLog>(); }))
            rowsOf[row.path].push_back(std::move(row));
        int64_t gone = 0;
        for (const auto& finding : findings) {
            const auto& rows = rowsOf[finding.path];
            if (fs::exists(finding.path)) {
                EXPECT_TRUE(rows.empty()) << finding.path;
                continue;
            }
            ++gone;
            ASSERT_EQ(rows.size(), 1u) << finding.path << " went with no row, or more than one";
            EXPECT_TRUE(rows[0].ok) << finding.path << ": " << rows[0].error.value_or("");
            EXPECT_EQ(rows[0].bytes, finding.bytes) << finding.path;
            EXPECT_EQ(rows[0].runId, recovered.interrupted[0]) << finding.path;
        }
        EXPECT_GE(gone, killAt);
        const auto run = *db->read([&](Connection& connection) {
            return connection.fetchOne<CleanupRun>(recovered.interrupted[0]);
        });
        EXPECT_EQ(run.itemsRemoved, gone);
        EXPECT_EQ(run.bytesFreed, gone * 4096);
        EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
    });
}

// A btrfs disk full to its last block while another program keeps filling it: removing small files
// gives data no room, and the run's rows wait in its journal for most of the run. The journal's
// room for every item of the run was taken before the first removal, when the reserve gave it
// some: more items than its first chunk holds lines for (some 12,000) still all go, each recorded.
// Room asked for only once the lines reach it is refused by then, and the run stopped there.
TEST(FullBtrfsRunTest, ARunLongerThanTheJournalsFirstChunkOnADiskKeptFullRemovesEverything) {
    constexpr int items = 14000;
    Disk disk("journal-plan", 300);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    test::MountedTmpfs runtime(disk.here / "runtime", "size=64m,mode=0777");
    KESTROVA_REQUIRE_MOUNT(runtime);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        const auto scan = scannedSmallFiles(data / "Caches", items);
        const auto& [session, findings] = scan;
        {
            auto db = AppDatabase::onDisk();
            fillToTheLastBlock(data / "download");
            Writer writer(data / "download");
            CleanupRun run;
            try {
                run = CleanupService(db, nullptr)
                          .clean({}, session, std::vector{FindingCategory::systemJunk},
                                 CleanupRun::Policy::delete_, {});
            } catch (const std::exception& error) {
                ADD_FAILURE() << "the run failed: " << error.what();
            }
            EXPECT_EQ(run.status, CleanupRun::Status::done);
            EXPECT_EQ(run.itemsRemoved, items);
            const auto left = std::count_if(findings.begin(), findings.end(),
                                            [](const Finding& finding) { return fs::exists(finding.path); });
            ASSERT_EQ(left, 0) << "of " << items << " items";
        }
        // The other program is done and its file goes: a start stores what waited.
        fs::remove(data / "download");
        ::sync();
        auto db = AppDatabase::onDisk();
        RunRecovery::afterCrash(*db);
        expectAllRecorded(*db, findings, CleanupLog::deleted);
    });
}

// A run on a full disk keeps its journal in the runtime folder (memory); once the disk has room
// again (another program's file went), the journal goes back beside the database with the lines the
// database does not hold yet. A power cut after that (the program killed, the runtime folder gone
// with the memory) loses nothing of what the run did: the next start records every item that went
// as removed, none as not found.
TEST(FullBtrfsRunTest, AJournalBackBesideTheDatabaseOutlivesAPowerCut) {
    constexpr int items = 6000;
    constexpr int roomAt = 500;
    constexpr int cutAt = 5000;
    Disk disk("power-cut", 300);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        const auto scan = scannedSmallFiles(data / "Caches", items);
        const auto& [session, findings] = scan;
        fillToTheLastBlock(data / "filler");
        const pid_t child = ::fork();
        if (child == 0) {
            auto db = AppDatabase::onDisk();
            CleanupService(db, nullptr)
                .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                       [&](const CleanProgressEvent& event) {
                           if (event.done == roomAt)
                               ::unlink((data / "filler").c_str());
                           if (event.done == cutAt)
                               ::kill(::getpid(), SIGKILL);
                       });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not cut short";
        // What the runtime folder held went with the power.
        fs::remove_all(disk.here / "runtime" / AppDatabase::folderName);
        auto db = AppDatabase::onDisk();
        RunRecovery::afterCrash(*db);
        const auto gone = std::count_if(findings.begin(), findings.end(),
                                        [](const Finding& finding) { return !fs::exists(finding.path); });
        EXPECT_GE(gone, cutAt - 1);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 1"), gone);
        EXPECT_EQ(db->read([](Connection& connection) {
            return connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE error = ?",
                                              std::string(RunRecovery::notFoundText));
        }),
                  0);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items - gone);
    });
}

// A run killed on a disk full to its last block: the next start sets it right and takes the
// reserve whole again from the room the run left, before another program takes that room; the run
// after it, on the disk full again, removes the rest with every item recorded.
TEST(FullBtrfsRunTest, AfterARunKilledOnAFullDiskTheReserveIsWholeAgainAndTheNextRunFinishes) {
    constexpr int items = 12000;
    constexpr int killAt = 3000;
    Disk disk("killed-full", 300);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        UserFolders folders(data, disk.here / "runtime");
        const auto scan = scannedSmallFiles(data / "Caches", items);
        const auto& [session, findings] = scan;
        const fs::path reserve = AppDatabase::folder() / DiskReserve::fileName;
        ASSERT_GE(heldBytes(reserve), DiskReserve::bytes);
        fillToTheLastBlock(data / "filler");
        const pid_t child = ::fork();
        if (child == 0) {
            auto own = AppDatabase::onDisk();
            CleanupService(own, nullptr)
                .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                       [&](const CleanProgressEvent& event) {
                           if (event.done == killAt)
                               ::kill(::getpid(), SIGKILL);
                       });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed";
        {
            auto db = AppDatabase::onDisk();
            EXPECT_EQ(RunRecovery::afterCrash(*db).interrupted.size(), 1u);
            ::sync();
            struct statvfs room {};
            ASSERT_EQ(::statvfs(data.c_str(), &room), 0);
            // Whole, or all the room the disk has.
            EXPECT_TRUE(heldBytes(reserve) >= DiskReserve::bytes ||
                        static_cast<int64_t>(room.f_bavail * room.f_frsize) < 65536)
                << "reserve " << heldBytes(reserve) << " B, "
                << static_cast<int64_t>(room.f_bavail * room.f_frsize) << " B free";
        }
        // Another program takes what room there is.
        fillToTheLastBlock(data / "filler");
        auto db = AppDatabase::onDisk();
        EXPECT_TRUE(RunRecovery::afterCrash(*db).interrupted.empty());
        CleanupRun run;
        try {
            run = CleanupService(db, nullptr)
                      .clean({}, session, std::vector{FindingCategory::systemJunk},
                             CleanupRun::Policy::delete_, {});
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the run failed: " << error.what();
        }
        EXPECT_EQ(run.status, CleanupRun::Status::done);
        for (const auto& finding : findings)
            EXPECT_FALSE(fs::exists(finding.path)) << finding.path;
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), 0);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 1"), items);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log"), items);
        EXPECT_EQ(count(*db, "SELECT COALESCE(SUM(items_removed), 0) FROM cleanup_run"), items);
        EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
    });
}

// The program cut short in the middle of a run on a disk another program keeps full (the power
// goes: the runtime folder is emptied with the memory), then a start with room: every item the run
// removed has its row, none recorded as not found. The journal lived in the runtime folder where the
// disk refused it more room, and went with the power.
TEST(FullBtrfsRunTest, APowerCutInARunOnADiskKeptFullLosesNoRecordOfWhatWent) {
    constexpr int items = 12000;
    constexpr int cutAt = 6000;
    for (const auto kind : {Disk::Kind::btrfs, Disk::Kind::ext4}) {
        SCOPED_TRACE(kind == Disk::Kind::btrfs ? "btrfs" : "ext4");
        Disk disk("power-cut-kept-full", 300, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        test::MountedTmpfs runtime(disk.here / "runtime", "size=64m,mode=0777");
        KESTROVA_REQUIRE_MOUNT(runtime);
        const fs::path data = disk.here / "data";
        test::asNobody([&] {
            UserFolders folders(data, disk.here / "runtime");
            const auto scan = scannedSmallFiles(data / "Caches", items);
            const auto& [session, findings] = scan;
            fillToTheLastBlock(data / "download");
            const pid_t child = ::fork();
            if (child == 0) {
                Writer writer(data / "download");
                auto db = AppDatabase::onDisk();
                CleanupService(db, nullptr)
                    .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_,
                           [&](const CleanProgressEvent& event) {
                               if (event.done == cutAt)
                                   ::kill(::getpid(), SIGKILL);
                           });
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not cut short";
            fs::remove_all(disk.here / "runtime" / AppDatabase::folderName);
            fs::remove(data / "download");
            auto db = AppDatabase::onDisk();
            RunRecovery::afterCrash(*db);
            const auto gone = std::count_if(findings.begin(), findings.end(),
                                            [](const Finding& finding) { return !fs::exists(finding.path); });
            EXPECT_GE(gone, cutAt);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 1"), gone);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE ok = 0"), 0);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items - gone);
            EXPECT_EQ(count(*db, "SELECT COALESCE(SUM(items_removed), 0) FROM cleanup_run"), gone);
        });
    }
}

// Runs killed at random on a disk another program keeps full, each start after a kill on the disk
// still full, then room: each item that went has one row, under the run that removed it, with its
// size; no run fails an item an earlier one removed, and none records as not found an item a later
// run removed. A run whose journal finds no room (the one before still holds it) touches nothing.
TEST(FullBtrfsRunTest, RunsKilledOnADiskKeptFullRecordEachItemOnceUnderTheRunThatRemovedIt) {
    constexpr int items = 6000;
    constexpr int kills = 4;
    for (const auto kind : {Disk::Kind::btrfs, Disk::Kind::ext4}) {
        SCOPED_TRACE(kind == Disk::Kind::btrfs ? "btrfs" : "ext4");
        Disk disk("killed-kept-full", 300, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        test::MountedTmpfs runtime(disk.here / "runtime", "size=64m,mode=0777");
        KESTROVA_REQUIRE_MOUNT(runtime);
        const fs::path data = disk.here / "data";
        // What each run said it handled, kept off the full disk.
        const fs::path said = disk.here / "runtime" / "said";
        test::asNobody([&] {
            UserFolders folders(data, disk.here / "runtime");
            const auto scan = scannedSmallFiles(data / "Caches", items);
            const auto& [session, findings] = scan;
            fillToTheLastBlock(data / "download");
            std::srand(static_cast<unsigned>(::getpid()));
            std::vector<int> killed;
            {
                std::optional<Writer> writer(std::in_place, data / "download");
                for (int k = 0; k < kills; ++k) {
                    const int killAt = 200 + std::rand() % 800;
                    const pid_t child = ::fork();
                    if (child == 0) {
                        auto db = AppDatabase::onDisk();
                        RunRecovery::afterCrash(*db);
                        std::ofstream out(said.string() + std::to_string(k));
                        try {
                            CleanupService(db, nullptr)
                                .clean({}, session, std::vector{FindingCategory::systemJunk},
                                       CleanupRun::Policy::delete_, [&](const CleanProgressEvent& event) {
                                           out << event.path << '\n' << std::flush;
                                           if (event.done == killAt)
                                               ::kill(::getpid(), SIGKILL);
                                       });
                        } catch (const std::exception& error) {
                            // The journal of a run before, which the disk keeps the start from
                            // storing, holds the room this one needs: it touches nothing.
                            ::_exit(error.what() == std::string(DiskReserve::fullText) ? 3 : 1);
                        }
                        ::_exit(0);
                    }
                    int status = 0;
                    ASSERT_EQ(::waitpid(child, &status, 0), child);
                    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
                        continue;
                    ASSERT_TRUE(WIFSIGNALED(status)) << "run " << k << " was not killed";
                    killed.push_back(k);
                }
                // A start on the disk still full.
                auto db = AppDatabase::onDisk();
                RunRecovery::afterCrash(*db);
            }
            fs::remove(data / "download");
            auto db = AppDatabase::onDisk();
            RunRecovery::afterCrash(*db);
            EXPECT_TRUE(RunJournal::in(AppDatabase::folder()).empty());
            const auto runs = db->read([](Connection& connection) {
                return connection.column<std::string>(
                    "SELECT id FROM cleanup_run ORDER BY started_at, rowid");
            });
            ASSERT_EQ(runs.size(), killed.size());
            ASSERT_FALSE(killed.empty());
            std::map<std::string, std::string> runOf;
            for (size_t at = 0; at < killed.size(); ++at) {
                std::ifstream in(said.string() + std::to_string(killed[at]));
                for (std::string path; std::getline(in, path);)
                    runOf[path] = runs[at];
            }
            std::map<std::string, std::vector<CleanupLog>> rowsOf;
            for (auto& row :
                 db->read([](Connection& connection) { return connection.fetchAll<CleanupLog>(); }))
                rowsOf[row.path].push_back(std::move(row));
            int64_t gone = 0;
            for (const auto& finding : findings) {
                const auto& rows = rowsOf[finding.path];
                if (fs::exists(finding.path)) {
                    EXPECT_TRUE(rows.empty()) << finding.path;
                    continue;
                }
                ++gone;
                ASSERT_EQ(rows.size(), 1u) << finding.path << " went with no row, or more than one";
                EXPECT_TRUE(rows[0].ok) << finding.path << ": " << rows[0].error.value_or("");
                EXPECT_EQ(rows[0].bytes, finding.bytes) << finding.path;
                if (auto by = runOf.find(finding.path); by != runOf.end()) {
                    EXPECT_EQ(rows[0].runId, by->second) << finding.path;
                }
            }
            EXPECT_GT(gone, 0);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM finding"), items - gone);
            EXPECT_EQ(count(*db, "SELECT COALESCE(SUM(items_removed), 0) FROM cleanup_run"), gone);
        });
    }
}

} // namespace
} // namespace kestrova
