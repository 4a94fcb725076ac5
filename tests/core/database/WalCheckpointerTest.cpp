#include "database/WalCheckpointer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <thread>

using namespace kestrova;

namespace {

// A write-ahead-logged database with small pages, so a few hundred rows fill several log pages.
struct LoggedDatabase {
    explicit LoggedDatabase(const std::filesystem::path& path) : file(path) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        exec("PRAGMA page_size = 1024; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
             "CREATE TABLE row (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
    }
    ~LoggedDatabase() { sqlite3_close_v2(writer); }
    void exec(const std::string& sql) {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(writer, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
    }
    void writeTransactions(int transactions) {
        for (int t = 0; t < transactions; ++t) {
            exec("BEGIN");
            for (int r = 0; r < 20; ++r)
                exec("INSERT INTO row (text) VALUES ('" + std::string(200, static_cast<char>('a' + r)) +
                     "')");
            exec("COMMIT");
        }
    }
    uintmax_t fileSize() const { return std::filesystem::file_size(file); }

    std::filesystem::path file;
    sqlite3* writer = nullptr;
};

int64_t rowsSeenByAFreshConnection(const std::filesystem::path& file, std::string& integrity) {
    sqlite3* reader = nullptr;
    sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
    int64_t rows = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(reader, "SELECT COUNT(*) FROM row", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        rows = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    if (sqlite3_prepare_v2(reader, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close_v2(reader);
    return rows;
}

} // namespace

// The commits only ask for checkpoints: the rows must still reach the database file (a log that
// is never copied back grows without end), and copying them beside the writer's own commits must
// leave a sound file holding every committed row.
TEST(WalCheckpointerTest, CommitsReachTheDatabaseFileBesideTheWriter) {
    test::TempDir folder("checkpoint");
    LoggedDatabase database(folder / "logged.sqlite");
    auto before = database.fileSize();
    {
        WalCheckpointer checkpointer(database.writer, database.file, 8);
        database.writeTransactions(40);
        // The copy runs on the checkpointer's thread: give it time to land (a bound, not a speed).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (database.fileSize() < before + 100 * 1024 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(database.fileSize(), before + 100 * 1024) << "the log was never copied into the file";
        database.writeTransactions(10);
    }
    std::string integrity;
    EXPECT_EQ(rowsSeenByAFreshConnection(database.file, integrity), 50 * 20);
    EXPECT_EQ(integrity, "ok");
}

// The checkpointer gone, the writer commits on its own again without calling into it.
TEST(WalCheckpointerTest, WriterOutlivesItsCheckpointer) {
    test::TempDir folder("checkpoint");
    LoggedDatabase database(folder / "logged.sqlite");
    { WalCheckpointer checkpointer(database.writer, database.file, 1); }
    database.writeTransactions(5);
    std::string integrity;
    EXPECT_EQ(rowsSeenByAFreshConnection(database.file, integrity), 5 * 20);
    EXPECT_EQ(integrity, "ok");
}
