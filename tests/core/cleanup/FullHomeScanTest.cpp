// Scans of a home whose disk is full, as an ordinary user (nobody), on the disks users fill: ext4
// with its 5 % for root, btrfs full to its last block, btrfs whose metadata is full; with another
// program still appending to the disk or not. The scan finishes and its findings can be reviewed
// and removed, taking none of the user's room and none of the room the program holds for its
// records; what it found is stored once the disk has room.
#include "cleanup/CleanupService.h"
#include "database/AppDatabase.h"
#include "database/DiskReserve.h"
#include "junk/CleanupScanner.h"
#include "models/CleanupLog.h"
#include "support/FullDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

enum class Full { ext4, btrfsLastBlock, btrfsMetadata };

struct Case {
    const char* name;
    Full full;
    bool writer;
};

int64_t blocksOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_blocks * 512 : -1;
}

int64_t count(AppDatabase& db, const std::string& sql, const std::string& session) {
    return db.read([&](Connection& connection) { return connection.scalar<int64_t>(sql, session).value_or(-1); });
}

class FullHomeScanTest : public ::testing::TestWithParam<Case> {};

TEST_P(FullHomeScanTest, AScanOnAFullHomeFinishesTakesNoRoomAndItsFindingsAreRemovedAndRecorded) {
    const Case& c = GetParam();
    constexpr int items = 400;
    constexpr int kept = 50;
    test::Disk disk("full-home-scan", c.full == Full::btrfsMetadata ? 160 : 300,
                    c.full == Full::ext4 ? test::Disk::Kind::ext4 : test::Disk::Kind::btrfs);
    KESTROVA_REQUIRE_MOUNT(disk.disk);
    const fs::path data = disk.here / "data";
    test::asNobody([&] {
        test::UserFolders folders(data, disk.here / "runtime");
        const fs::path home = data / "home";
        fs::create_directories(home / ".cache" / "kept");
        for (int i = 0; i < items; ++i)
            std::ofstream(home / ".cache" / ("cache-" + std::to_string(i))) << std::string(8192, 'c');
        for (int i = 0; i < kept; ++i)
            std::ofstream(home / ".cache" / "kept" / std::to_string(i)) << 'k';
        // The program was started while the disk had room.
        auto db = AppDatabase::onDisk();
        const fs::path file = AppDatabase::folder() / AppDatabase::fileName;
        const fs::path log = file.string() + "-wal";
        switch (c.full) {
        case Full::ext4:
            disk.disk.fill(data / "download");
            break;
        case Full::btrfsLastBlock:
            test::fillToTheLastBlock(data / "download");
            break;
        case Full::btrfsMetadata:
            ASSERT_TRUE(test::metadataFilled(data));
            break;
        }
        const int64_t logHeld = blocksOf(log);
        const auto fileSize = fs::file_size(file);
        std::optional<test::Writer> writer;
        if (c.writer)
            writer.emplace(data / "download");

        ScanSession session(Module::cleanup, std::nullopt, true);
        db->write({}, [&](Connection& connection) { connection.insert(session); });
        try {
            CleanupScanner(db).scan({}, session,
                                    std::vector<SafetyRules::JunkRoot>{SafetyRules::JunkRoot::userCaches}, false,
                                    home.string(), std::vector<JunkSource>{}, {}, {});
        } catch (const std::exception& error) {
            FAIL() << "the scan failed: " << error.what();
        }
        const std::string found = "SELECT COUNT(*) FROM finding WHERE session_id = ?";
        ASSERT_EQ(count(*db, found, session.id), items + 1);
        // Where the disk has no room for data the scan keeps its findings in memory, taking nothing
        // of the disk. A btrfs disk whose metadata is full still has room for data: stored there,
        // the rows leave the user room to save a file, as on any nearly full disk.
        const bool inMemory = db->scansInMemory();
        if (c.full != Full::btrfsMetadata) {
            EXPECT_TRUE(inMemory);
        }
        if (inMemory) {
            EXPECT_EQ(fs::file_size(file), fileSize);
        }
        // The log keeps the room it holds: another program filling the disk meanwhile got none of it.
        EXPECT_GE(blocksOf(log), std::min<int64_t>(logHeld, DiskReserve::logBytes));

        // Reviewed: every cache file ticked, the folder of small files not; then deleted.
        db->write({}, [&](Connection& connection) {
            connection.execute("UPDATE finding SET selected = (path NOT LIKE '%/kept') WHERE session_id = ?",
                               session.id);
        });
        CleanupRun run;
        try {
            run = CleanupService(db, nullptr)
                      .clean({}, session, std::vector{FindingCategory::systemJunk}, CleanupRun::Policy::delete_, {});
        } catch (const std::exception& error) {
            FAIL() << "the run failed: " << error.what();
        }
        writer.reset();
        EXPECT_EQ(run.itemsRemoved, items);
        EXPECT_EQ(run.status, CleanupRun::Status::done);
        for (int i = 0; i < items; ++i)
            EXPECT_FALSE(fs::exists(home / ".cache" / ("cache-" + std::to_string(i))));
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND ok = 1", run.id), items);
        EXPECT_EQ(count(*db, found, session.id), 1);

        // Once the disk has room, what the scan found and kept is stored, and stays so.
        fs::remove(data / "download");
        if (c.full == Full::btrfsMetadata)
            fs::remove_all(data / "mail");
        ::sync();
        EXPECT_TRUE(db->storeScansHeld());
        EXPECT_FALSE(db->scansInMemory());
        db.reset();
        db = AppDatabase::onDisk();
        EXPECT_EQ(count(*db, found, session.id), 1);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cleanup_log WHERE run_id = ?", run.id), items);
    });
}

INSTANTIATE_TEST_SUITE_P(
    FullHomeScanTest, FullHomeScanTest,
    ::testing::Values(Case{"ext4", Full::ext4, false}, Case{"ext4_with_a_writer", Full::ext4, true},
                      Case{"btrfs_last_block", Full::btrfsLastBlock, false},
                      Case{"btrfs_last_block_with_a_writer", Full::btrfsLastBlock, true},
                      Case{"btrfs_metadata_full", Full::btrfsMetadata, false},
                      Case{"btrfs_metadata_full_with_a_writer", Full::btrfsMetadata, true}),
    [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

} // namespace
} // namespace kestrova
