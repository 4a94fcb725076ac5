#include "database/AppDatabase.h"
#include "database/Migrations.h"
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "models/FindingGroup.h"
#include "models/Finding.h"
#include "models/ScanSession.h"
#include "models/SpaceNode.h"
#include "diskmap/SpaceTree.h"
#include "files/IgnoreList.h"
#include "platform/Resources.h"
#include "support/FullDisk.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <future>
#include <latch>
#include <sys/stat.h>
#include <thread>

using namespace kestrova;

namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Each test gets its own data folder, so on-disk databases never meet.
class OnDiskTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", (data.path() / "share").c_str(), 1); }
    std::filesystem::path file() const { return data.path() / "share/Kestrova/kestrova.sqlite"; }
    test::TempDir data{"data"};
};

int64_t count(AppDatabase& database, const std::string& sql) {
    return database.read([&](Connection& db) { return db.scalar<int64_t>(sql).value_or(-1); });
}

} // namespace

TEST_F(OnDiskTest, CreatesPrivateFolderAndFilesAndMigratesOnce) {
    {
        auto database = AppDatabase::onDisk();
        database->write({}, [](Connection& db) {
            ScanSession session(Module::cleanup, std::nullopt, true);
            db.insert(session);
        });
        EXPECT_EQ(modeOf(file().parent_path()), 0700u);
        EXPECT_EQ(modeOf(file()), 0600u);
        // The write-ahead log exists while the database is open; it must be as private as the file.
        // Its index is in the program's memory, never in a file beside it.
        EXPECT_EQ(modeOf(file().string() + "-wal"), 0600u);
        EXPECT_FALSE(std::filesystem::exists(file().string() + "-shm"));
    }

    // Someone widened the rights in between: the next open narrows them again and migrates nothing.
    chmod(file().c_str(), 0644);
    chmod(file().parent_path().c_str(), 0755);
    auto reopened = AppDatabase::onDisk();
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(file().parent_path()), 0700u);
    EXPECT_EQ(count(*reopened, "SELECT COUNT(*) FROM scan_session"), 1);
    EXPECT_EQ(count(*reopened, "SELECT COUNT(*) FROM schema_migrations"),
              static_cast<int64_t>(Migrations::identifiers().size()));
    EXPECT_EQ(count(*reopened, "SELECT COUNT(*) FROM malware_definition"), 1);
}

TEST_F(OnDiskTest, AppliesOnlyTheMissingMigrationsInOrder) {
    {
        auto database = AppDatabase::onDisk();
        // Take the database back to the state of one that only ever saw the first schema.
        database->write({}, [](Connection& db) {
            db.execute("DROP TABLE malware_definition");
            db.execute("UPDATE maintenance_task SET needs_helper = 0 WHERE key = 'purgeable'");
            db.execute("DELETE FROM schema_migrations WHERE identifier <> 'v1'");
        });
    }
    auto database = AppDatabase::onDisk();
    auto applied = database->read([](Connection& db) {
        return db.column<std::string>("SELECT identifier FROM schema_migrations ORDER BY rowid");
    });
    EXPECT_EQ(applied, (std::vector<std::string>{"v1", "v3_purgeable_needs_helper", "v4_malware_definitions",
                                                 "v5_space_node_indexes", "v6_finding_identity",
                                                 "v7_disk_map_level_order", "v8_finding_session_category",
                                                 "v9_linux_app_rules", "v11_tasks_without_counterpart",
                                                 "v12_cleanup_run_owner", "v13_cleanup_run_mounts",
                                                 "v14_cleanup_log_category", "v15_ignore_rule_leads_to"}));
    // The tasks with no counterpart here are gone; every other task keeps its row.
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM maintenance_task WHERE key IN ('purgeable', "
                               "'thin_snapshots')"),
              0);
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM maintenance_task"), 6);
}

// A database made with the first default rules of the applications list: the rules that named
// another system's places and programs give way to the desktop's own, and the user's rules stay.
TEST_F(OnDiskTest, OldDefaultApplicationRulesGiveWayToTheDesktopsOwn) {
    {
        auto database = AppDatabase::onDisk();
        database->write({}, [](Connection& db) {
            db.execute("DELETE FROM ignore_rule WHERE module = 'uninstaller'");
            db.executeScript(
                "INSERT INTO ignore_rule (id, module, kind, value, is_default, added_from, created_at) "
                "VALUES\n"
                "('00000000-0000-4000-8000-000000000001', 'uninstaller', 'path', '/System/Applications', 1, "
                "'settings', 'x'),\n"
                "('00000000-0000-4000-8000-000000000003', 'uninstaller', 'glob', '/System/Applications/*', "
                "1, "
                "'settings', 'x'),\n"
                "('00000000-0000-4000-8000-000000000005', 'uninstaller', 'bundle_id', "
                "'com.vellorquadin.quorvanel', 1, 'settings', 'x'),\n"
                "('00000000-0000-4000-8000-000000000006', 'uninstaller', 'bundle_id', 'com.apple.finder', 1, "
                "'settings', 'x'),\n"
                "('mine', 'uninstaller', 'path', '/Applications/Utilities', 0, 'settings', 'x');");
            db.execute("DELETE FROM schema_migrations WHERE identifier = 'v9_linux_app_rules'");
        });
    }
    auto database = AppDatabase::onDisk();
    auto rules = database->read([](Connection& db) {
        return db.column<std::string>(
            "SELECT value || ':' || is_default FROM ignore_rule WHERE module = 'uninstaller' ORDER BY value");
    });
    EXPECT_EQ(rules,
              (std::vector<std::string>{"/Applications/Utilities:0", "com.vellorquadin.quorvanel:1",
                                        "org.gnome.Nautilus:1", "org.gnome.Settings:1", "org.kde.dolphin:1",
                                        "systemsettings:1", "thunar:1", "xfce-settings-manager:1"}));
}

// A database from before each rule kept where it led: the user's path rules given through a link
// keep the item it leads to now, and go on keeping it once the link is gone. Other rows are read
// as they were.
TEST_F(OnDiskTest, RulesStoredBeforeKeepWhereTheyLeadOnceTheirLinkIsGone) {
    data.write("krita/keep.kra", "k");
    std::filesystem::create_directory_symlink(data.path() / "krita", data.path() / "KritaData");
    const std::string throughLink = (data.path() / "KritaData/keep.kra").string();
    {
        auto database = AppDatabase::onDisk();
        database->write({}, [&](Connection& db) {
            db.execute("ALTER TABLE ignore_rule DROP COLUMN leads_to");
            db.execute("DELETE FROM schema_migrations WHERE identifier = 'v15_ignore_rule_leads_to'");
            db.execute(
                "INSERT INTO ignore_rule (id, module, kind, value, is_default, added_from, created_at) "
                "VALUES ('linked', 'system_junk', 'path', ?, 0, 'settings', 'x'), "
                "('plain', 'system_junk', 'path', '/nowhere/plain', 0, 'settings', 'x'), "
                "('pattern', 'system_junk', 'glob', ?, 0, 'settings', 'x')",
                throughLink, throughLink);
        });
    }
    auto database = AppDatabase::onDisk();
    std::filesystem::remove(data.path() / "KritaData");
    auto led = database->read([](Connection& db) {
        return db.column<std::string>("SELECT id || ':' || IFNULL(leads_to, '-') FROM ignore_rule WHERE "
                                      "is_default = 0 ORDER BY id");
    });
    EXPECT_EQ(led, (std::vector<std::string>{"linked:" + (data.path() / "krita/keep.kra").string(),
                                             "pattern:-", "plain:-"}));
    const auto list = IgnoreList::load(*database, std::set<std::string>{"system_junk"});
    EXPECT_TRUE(list.contains((data.path() / "krita/keep.kra").string()));
    EXPECT_TRUE(list.contains("/nowhere/plain"));
}

TEST_F(OnDiskTest, LevelOrderIndexComesToAnExistingMapWithItsRowsAndOrderIntact) {
    std::string sessionId;
    int64_t folder = 0;
    {
        auto database = AppDatabase::onDisk();
        database->write({}, [&](Connection& db) {
            ScanSession session(Module::orbiscope, std::string("/m"), true);
            db.insert(session);
            sessionId = session.id;
            SpaceNode root(sessionId, std::nullopt, "/m", "m", true, 70, 5, 0, false, false);
            db.insert(root);
            folder = *root.id;
            // Equal sizes, inserted out of name order, and a protected, selected and nested row.
            struct Child {
                const char* name;
                int64_t bytes;
                bool isDir;
                bool isProtected;
                bool selected;
            } children[] = {{"b", 10, false, false, true},
                            {"c", 30, true, true, false},
                            {"a", 10, false, false, false},
                            {"B", 10, false, false, false},
                            {"z", 0, false, false, false}};
            for (const auto& child : children) {
                SpaceNode node(sessionId, folder, std::string("/m/") + child.name, child.name, child.isDir,
                               child.bytes, child.isDir ? 1 : 0, 1, child.isProtected, child.selected);
                db.insert(node);
            }
            // Back to a database from before the level index.
            db.execute("DROP INDEX space_node_level");
            db.execute("CREATE INDEX space_node_parent_id ON space_node (parent_id)");
            db.execute("DELETE FROM schema_migrations WHERE identifier = 'v7_disk_map_level_order'");
        });
    }
    auto database = AppDatabase::onDisk();
    auto indexes = database->read([](Connection& db) {
        return db.column<std::string>(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'space_node' ORDER BY name");
    });
    EXPECT_EQ(indexes, (std::vector<std::string>{"space_node_level", "space_node_unsummed"}));
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM space_node"), 6);

    // Largest first, equal sizes by name as SQLite compares them (upper case first), every field
    // as stored.
    auto level = SpaceTree::children(*database, sessionId, folder);
    std::vector<std::string> names;
    for (const auto& node : level)
        names.push_back(node.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "B", "a", "b", "z"}));
    auto stored = database->read([&](Connection& db) {
        return db.fetchAll<SpaceNode>("WHERE parent_id = ? ORDER BY bytes DESC, name ASC", folder);
    });
    EXPECT_EQ(level, stored);
    auto top = SpaceTree::children(*database, sessionId, std::nullopt);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].id, folder);
    EXPECT_FALSE(top[0].parentId);
}

// A database from before keeps its findings; the category index goes, and a session's findings
// are still reached through the session's own index for every way they are read or ticked.
TEST_F(OnDiskTest, FindingsLoseTheCategoryIndexAndAreStillFoundBySession) {
    {
        auto database = AppDatabase::onDisk();
        database->write({}, [](Connection& db) {
            ScanSession session(Module::clutter, std::nullopt, false);
            db.insert(session);
            Finding finding(session.id, std::nullopt, FindingCategory::download, "/tmp/x", "x", std::nullopt,
                            1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                            Finding::SelectionReason::none, false);
            db.insert(finding);
            db.execute("CREATE INDEX finding_session_category ON finding (session_id, category, selected)");
            db.execute("DELETE FROM schema_migrations WHERE identifier = 'v8_finding_session_category'");
        });
    }
    auto database = AppDatabase::onDisk();
    auto indexes = database->read([](Connection& db) {
        return db.column<std::string>("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                                      "'finding' AND sql IS NOT NULL ORDER BY name");
    });
    EXPECT_EQ(indexes, (std::vector<std::string>{"finding_group_id", "finding_session"}));
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM finding"), 1);
    for (const char* sql : {
             "UPDATE finding SET selected = 1 WHERE session_id = 's' AND category = 'download' AND locked = "
             "0",
             "SELECT id FROM finding WHERE session_id = 's' AND selected = 1 AND locked = 0",
             "SELECT id FROM finding WHERE session_id = 's' AND category IN ('app', 'leftover') AND "
             "selected = 1 AND locked = 0 ORDER BY category ASC, bytes DESC",
         }) {
        SCOPED_TRACE(sql);
        auto plan = database->read([&](Connection& db) {
            std::vector<std::string> details;
            SQLite::Statement statement(db.database(), std::string("EXPLAIN QUERY PLAN ") + sql);
            while (statement.executeStep())
                details.push_back(statement.getColumn(3).getString());
            return details;
        });
        ASSERT_FALSE(plan.empty());
        EXPECT_NE(plan.front().find("USING INDEX finding_session"), std::string::npos) << plan.front();
    }
}

TEST(AppDatabaseTest, FreshSchemaHoldsSeedsAndTheBuiltInSignature) {
    auto database = AppDatabase::inMemory();
    auto tasks = database->read([](Connection& db) {
        return db.column<std::string>("SELECT key FROM maintenance_task ORDER BY rowid");
    });
    // Snapshots and purgeable space have no counterpart here: a migration takes their rows out.
    EXPECT_EQ(tasks, (std::vector<std::string>{"flush_dns", "reindex_spotlight", "free_ram",
                                               "repair_permissions", "periodic_scripts", "speed_up_mail"}));
    database->read([](Connection& db) {
        int rows = 0;
        db.each("SELECT sha256, signature, file_type, first_seen, source FROM malware_definition",
                [&](const SQLite::Statement& row) {
                    ++rows;
                    EXPECT_EQ(row.getColumn(0).getString(),
                              "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f");
                    EXPECT_EQ(row.getColumn(1).getString(), "EICAR-Test-File (not a virus)");
                    EXPECT_EQ(row.getColumn(2).getString(), "text");
                    EXPECT_TRUE(row.getColumn(3).isNull());
                    EXPECT_EQ(row.getColumn(4).getString(), "built-in");
                });
        EXPECT_EQ(rows, 1);
    });
    // The desktop's own file manager and settings, and the program itself, are kept out of the
    // applications list by default rules; no rule names another system's places.
    EXPECT_EQ(count(*database,
                    "SELECT COUNT(*) FROM ignore_rule WHERE is_default = 1 AND module = 'uninstaller' "
                    "AND kind = 'bundle_id' AND value IN ('org.gnome.Nautilus', 'org.gnome.Settings', "
                    "'org.kde.dolphin', 'systemsettings', 'com.vellorquadin.quorvanel')"),
              5);
    EXPECT_EQ(
        count(
            *database,
            "SELECT COUNT(*) FROM ignore_rule WHERE value LIKE '%Applications%' OR value LIKE 'com.apple.%'"),
        0);
}

TEST(AppDatabaseTest, MissingSchemaResourceFailsWithItsOwnMessage) {
    test::TempDir empty("resources");
    Resources::overrideDirectory(empty.path());
    try {
        AppDatabase::inMemory();
        ADD_FAILURE() << "opened without a schema";
    } catch (const SQLite::Exception& error) {
        EXPECT_STREQ(error.what(), "schema_v1.sql missing from bundle");
        EXPECT_EQ(error.getErrorCode(), 1);
    }
    Resources::overrideDirectory({});
}

TEST(AppDatabaseTest, PragmaLinesAreDroppedAndEverythingElseKeptVerbatim) {
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"CREATE TABLE a (x);\nPRAGMA foreign_keys = ON;\nCREATE TABLE b (y);",
         "CREATE TABLE a (x);\nCREATE TABLE b (y);"},
        {"  \t pragma journal_mode = WAL;\nSELECT 1;", "SELECT 1;"},
        {"-- a PRAGMA in a comment stays\n\n\nSELECT 1;", "-- a PRAGMA in a comment stays\nSELECT 1;"},
        {"    CREATE INDEX i ON a (x);\n", "    CREATE INDEX i ON a (x);"},
        {"Pragmatic TEXT,", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Migrations::withoutPragmaLines(c.script), c.expected) << c.script;
}

TEST(AppDatabaseTest, InMemoryHandlesAreIndependent) {
    auto first = AppDatabase::inMemory();
    auto second = AppDatabase::inMemory();
    first->write({}, [](Connection& db) {
        ScanSession session(Module::cleanup, std::nullopt, false);
        db.insert(session);
    });
    EXPECT_EQ(count(*first, "SELECT COUNT(*) FROM scan_session"), 1);
    EXPECT_EQ(count(*second, "SELECT COUNT(*) FROM scan_session"), 0);
}

TEST(AppDatabaseTest, StoppedWriteRollsBackWhileWriteEvenIfCancelledCommits) {
    auto database = AppDatabase::inMemory();
    std::stop_source stopped;
    stopped.request_stop();
    auto insertSession = [](Connection& db) {
        ScanSession session(Module::cleanup, std::nullopt, false);
        db.insert(session);
        return session.id;
    };
    EXPECT_THROW(database->write(stopped.get_token(), insertSession), Cancelled);
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM scan_session"), 0);
    database->writeEvenIfCancelled(insertSession);
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM scan_session"), 1);
}

TEST(AppDatabaseTest, StopDuringAWriteInterruptsAndRollsBack) {
    auto database = AppDatabase::inMemory();
    std::stop_source stop;
    std::latch started(1);
    auto job = std::async(std::launch::async, [&] {
        database->write(stop.get_token(), [&](Connection& db) {
            ScanSession session(Module::cleanup, std::nullopt, false);
            db.insert(session);
            started.count_down();
            // Runs until SQLite is interrupted.
            db.scalar<int64_t>("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                               "SELECT COUNT(*) FROM n");
        });
    });
    started.wait();
    stop.request_stop();
    EXPECT_THROW(job.get(), Cancelled);
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM scan_session"), 0);
}

TEST_F(OnDiskTest, ReadsSeeTheLastCommitWhileAWriteIsOpen) {
    auto database = AppDatabase::onDisk();
    std::latch inside(1), readDone(1);
    auto writer = std::async(std::launch::async, [&] {
        database->write({}, [&](Connection& db) {
            ScanSession session(Module::cleanup, std::nullopt, false);
            db.insert(session);
            inside.count_down();
            readDone.wait();
        });
    });
    inside.wait();
    // Not blocked by the open write, and not seeing its uncommitted row.
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM scan_session"), 0);
    readDone.count_down();
    writer.get();
    EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM scan_session"), 1);
}

TEST(AppDatabaseTest, DeletingAFindingKeepsItsLogRows) {
    auto database = AppDatabase::inMemory();
    database->write({}, [](Connection& db) {
        ScanSession session(Module::cleanup, std::nullopt, false);
        db.insert(session);
        Finding finding(session.id, std::nullopt, FindingCategory::systemJunk, "/tmp/x", "x", std::nullopt, 1,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                        Finding::SelectionReason::manual, false);
        db.insert(finding);
        std::vector<FindingCategory> categories{FindingCategory::systemJunk};
        CleanupRun run(session.id, categories, CleanupRun::Action::clean, CleanupRun::Policy::trash);
        db.insert(run);
        CleanupLog log(run.id, finding.id, finding.path, CleanupLog::deleted, 1, true, std::nullopt);
        db.insert(log);
        EXPECT_TRUE(db.deleteOne<Finding>(finding.id));
        auto kept = db.fetchOne<CleanupLog>(log.id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->findingId, finding.id);
    });
}

// A write may run without foreign-key checks, and only that write: the next one checks again,
// whether the unchecked one committed or threw.
TEST(AppDatabaseTest, ForeignKeyChecksAreOffForOneWriteOnlyHoweverItEnds) {
    for (bool bodyThrows : {false, true}) {
        SCOPED_TRACE(bodyThrows ? "body throws" : "body commits");
        auto database = AppDatabase::inMemory();
        auto dangling = [](Connection& db) {
            Finding finding("no such session", std::nullopt, FindingCategory::systemJunk, "/tmp/x", "x",
                            std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                            Finding::SelectionReason::none, false);
            db.insert(finding);
        };
        auto unchecked = [&] {
            database->writeWithoutForeignKeyChecks({}, [&](Connection& db) {
                dangling(db);
                if (bodyThrows)
                    throw std::runtime_error("failed");
            });
        };
        if (bodyThrows)
            EXPECT_THROW(unchecked(), std::runtime_error);
        else
            EXPECT_NO_THROW(unchecked());
        EXPECT_EQ(count(*database, "SELECT COUNT(*) FROM finding"), bodyThrows ? 0 : 1);
        EXPECT_EQ(count(*database, "PRAGMA foreign_keys"), 1);
        EXPECT_THROW(database->write({}, dangling), SQLite::Exception);
    }
}

// Opened alone (a disk with no block for the shared index), the file takes writes and reads through
// its one connection and makes no shared index; another opening meanwhile is turned away as busy
// rather than meeting an index it cannot see, and finds every write once the file is let go.
TEST_F(OnDiskTest, AFileOpenedAloneMakesNoSharedIndexAndTurnsOthersAwayUntilLetGo) {
    { AppDatabase::onDisk(); }
    // The shared index stays with the log a start leaves; a disk with no room never had one.
    const auto index = file().string() + "-shm";
    std::filesystem::remove(index);
    {
        auto alone = DatabasePool::openFileAlone(file());
        alone->write({},
                     [](Connection& db) { db.insert(ScanSession(Module::cleanup, std::nullopt, false)); });
        alone->restartLog();
        EXPECT_EQ(alone->read(
                      [](Connection& db) { return db.scalar<int64_t>("SELECT COUNT(*) FROM scan_session"); }),
                  1);
        EXPECT_FALSE(std::filesystem::exists(index));

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file().c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "SELECT COUNT(*) FROM scan_session", nullptr, nullptr, nullptr),
                  SQLITE_BUSY);
        sqlite3_close_v2(other);
    }
    EXPECT_EQ(count(*AppDatabase::onDisk(), "SELECT COUNT(*) FROM scan_session"), 1);
}

namespace {

// On a disk full to the user's last block (btrfs to its very last, ext4 to the blocks kept for
// root) a run's batches rewrite the same index pages over and over and add a page now and then.
// The log is copied into the file after each, its new pages going into the free pages the file
// keeps: a log that could not be copied for want of a page grew with every batch until the rows a
// start had to store for a killed run were refused, however often it started. As an ordinary user.
TEST(AppDatabaseFullDiskTest, BatchesOnADiskFullToTheLastBlockGrowTheFileIntoTheRoomItHolds) {
    for (const auto kind : {test::Disk::Kind::btrfs, test::Disk::Kind::ext4}) {
        SCOPED_TRACE(kind == test::Disk::Kind::btrfs ? "btrfs" : "ext4");
        test::Disk disk("full-file-room", 300, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        const auto data = disk.here / "data";
        test::asNobody([&] {
            test::UserFolders folders(data, disk.here / "runtime");
            auto db = AppDatabase::onDisk();
            constexpr int rows = 40;
            db->writeUsingReserve([&](Connection& connection) {
                connection.execute("CREATE TABLE page_sized (id INTEGER PRIMARY KEY, body BLOB)");
                for (int i = 0; i < rows; ++i)
                    connection.execute("INSERT INTO page_sized (body) VALUES (randomblob(60000))");
            });
            db->keepReserve();
            // A run gave the reserve up, and its room is gone too.
            db->releaseReserve();
            if (kind == test::Disk::Kind::btrfs)
                test::fillToTheLastBlock(data / "download");
            else
                disk.disk.fill(data / "download");

            for (int batch = 0; batch < 12; ++batch) {
                SCOPED_TRACE("batch " + std::to_string(batch));
                ASSERT_NO_THROW(db->writeUsingReserve([&](Connection& connection) {
                    connection.execute("INSERT INTO page_sized (body) VALUES (randomblob(60000))");
                    connection.execute("UPDATE page_sized SET body = randomblob(60000) WHERE id <= ?", rows);
                }));
            }
        });
    }
}

// A scan stored while the disk has room, and another program filling it meanwhile until less is
// left than the rest of the scan would take: the disk refuses the scan, which goes on in memory.
// The write-ahead log is left holding the blocks it held before the scan: cut back further, it
// gave the other program room the next run's rows need. As an ordinary user.
TEST(AppDatabaseFullDiskTest, AScanRefusedAsAnotherProgramFillsTheDiskLeavesTheLogAsItWas) {
    constexpr size_t findings = 60000;
    constexpr int64_t left = 24 * 1024 * 1024;
    for (const auto kind : {test::Disk::Kind::btrfs, test::Disk::Kind::ext4}) {
        SCOPED_TRACE(kind == test::Disk::Kind::btrfs ? "btrfs" : "ext4");
        test::Disk disk("scan-refused", 300, kind);
        KESTROVA_REQUIRE_MOUNT(disk.disk);
        const auto data = disk.here / "data";
        test::asNobody([&] {
            test::UserFolders folders(data, disk.here / "runtime");
            auto db = AppDatabase::onDisk();
            const auto log = AppDatabase::folder() / (std::string(AppDatabase::fileName) + "-wal");
            auto held = [&] {
                struct stat st {};
                return ::stat(log.c_str(), &st) == 0 ? st.st_blocks * 512 : -1;
            };
            const int64_t before = held();
            ScanSession session(Module::cleanup, std::nullopt, true);
            FindingGroup group(session.id, FindingCategory::systemJunk, "User Cache Files", std::nullopt, 0);
            db->write({}, [&](Connection& connection) { connection.insert(session); });
            bool filled = false;
            ASSERT_NO_THROW(
                db->writeInBatches({}, findings, 1000, [&](Connection& connection, size_t begin, size_t end) {
                    if (begin == 0)
                        connection.insert(group);
                    for (size_t i = begin; i < end; ++i) {
                        const std::string name = std::to_string(i) + ".bin";
                        connection.insert(Finding(session.id, group.id, FindingCategory::systemJunk,
                                                  "/home/user/.cache/program/" + name, name, std::nullopt,
                                                  4096, static_cast<int64_t>(i), std::nullopt, std::nullopt,
                                                  std::nullopt, true, Finding::SelectionReason::manual,
                                                  false));
                    }
                    // Half-way through the scan.
                    if (begin == findings / 2 && !filled) {
                        filled = true;
                        disk.disk.fillLeaving(data / "download", left);
                    }
                }));
            ASSERT_TRUE(filled) << "the scan was refused before the other program filled the disk";
            EXPECT_TRUE(db->scansInMemory());
            // Give or take a block of the file system's own that it counts with the file.
            EXPECT_GE(held(), before);
            EXPECT_LE(held(), before + 65536);
        });
    }
}

} // namespace
