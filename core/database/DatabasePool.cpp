#include "database/DatabasePool.h"

#include "Error.h"

#include <sqlite3.h>

namespace kestrova {
namespace {

constexpr int busyTimeoutMs = 5000;
constexpr int restartWaitMs = 200;

// Ends a transaction that did not commit. Errors are dropped: the original failure is the one
// the caller must see, and SQLite rolls back on its own when the statement failed mid-way.
void rollbackQuietly(Connection& connection) {
    try {
        connection.database().exec("ROLLBACK");
    } catch (const SQLite::Exception&) {
    }
}

// Lets a stopped job's long statement end at the next batch of virtual-machine steps, even when
// the stop arrived between two statements (where sqlite3_interrupt alone has no effect).
int stopWhenRequested(void* stop) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// SQLite maps the log's shared index (the -shm file) writable and shared, and a page of that mapping
// the disk refuses when it is written back ends the program with SIGBUS: on btrfs any page, held
// blocks or not, and elsewhere a page with a hole, on a disk a download fills while the program is
// open. So the file is opened through SQLite's "unix-excl" on every disk: this process holds the
// file alone and keeps the index in its own memory, shared by its connections, so readers still
// read while the writer writes, and nothing of the index is on the disk. Another process opening
// the file meanwhile is refused as busy.
constexpr const char* vfs = "unix-excl";

// The writer of a file. The writer is only ever used under writerMutex_, so SQLite's own per-call
// locking of it is pure cost on bulk writes (sqlite3_interrupt from a stop callback stays safe
// without it).
std::unique_ptr<Connection> openWriter(const std::filesystem::path& file, bool alone) {
    auto database = std::make_unique<SQLite::Database>(file.c_str(),
                                                       SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                           SQLite::OPEN_NOFOLLOW | SQLite::OPEN_NOMUTEX,
                                                       busyTimeoutMs, vfs);
    // Only before the first access to the file does SQLite leave the shared index out.
    if (alone)
        database->exec("PRAGMA locking_mode = EXCLUSIVE");
    // Large pages halve the b-tree work and the log writes of the disk map's million-row
    // sessions. Only a new, empty database takes the setting.
    database->exec("PRAGMA page_size = 65536");
    database->exec("PRAGMA journal_mode = WAL");
    // The default cache holds 2 MB, some thirty of those pages: a bulk write that keeps several
    // indexes growing re-read their inner pages from the file for every row.
    database->exec("PRAGMA cache_size = -32768");
    database->exec("PRAGMA foreign_keys = ON");
    database->exec("PRAGMA synchronous = NORMAL");
    return std::make_unique<Connection>(std::move(database));
}

} // namespace

DatabasePool::DatabasePool(std::unique_ptr<Connection> writer, bool onFile)
    : writer_(std::move(writer)), onFile_(onFile) {}

DatabasePool::~DatabasePool() = default;

std::unique_ptr<DatabasePool> DatabasePool::openFile(const std::filesystem::path& file, int readerCount) {
    std::unique_ptr<DatabasePool> pool(new DatabasePool(openWriter(file, false), true));
    for (int i = 0; i < readerCount; ++i) {
        auto readerDatabase = std::make_unique<SQLite::Database>(
            file.c_str(), SQLite::OPEN_READONLY | SQLite::OPEN_NOFOLLOW, busyTimeoutMs, vfs);
        readerDatabase->exec("PRAGMA foreign_keys = ON");
        pool->readers_.push_back(std::make_unique<Connection>(std::move(readerDatabase)));
        pool->idleReaders_.push_back(pool->readers_.back().get());
    }
    pool->checkpointer_ = std::make_unique<WalCheckpointer>(pool->writer_->database().getHandle(), file);
    return pool;
}

// No checkpointer either: its connection could not reach the file, so the writer's commits copy
// the log back themselves, as SQLite does by default.
std::unique_ptr<DatabasePool> DatabasePool::openFileAlone(const std::filesystem::path& file) {
    return std::unique_ptr<DatabasePool>(new DatabasePool(openWriter(file, true), true));
}

std::unique_ptr<DatabasePool> DatabasePool::openMemory() {
    auto database =
        std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // As a file's, so that it can be copied into one whose log allows no other page size.
    database->exec("PRAGMA page_size = 65536");
    database->exec("PRAGMA foreign_keys = ON");
    return std::unique_ptr<DatabasePool>(
        new DatabasePool(std::make_unique<Connection>(std::move(database)), false));
}

bool DatabasePool::restartLog() {
    return checkpoint(SQLITE_CHECKPOINT_RESTART);
}

void DatabasePool::truncateLog() {
    checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
}

bool DatabasePool::checkpoint(int mode) {
    if (inMemory())
        return true;
    std::lock_guard lock(writerMutex_);
    sqlite3* handle = writer_->database().getHandle();
    // A screen's read holds the log for a moment only; a run does not wait longer than that.
    sqlite3_busy_timeout(handle, restartWaitMs);
    int logFrames = 0, copied = 0;
    const int done = sqlite3_wal_checkpoint_v2(handle, nullptr, mode, &logFrames, &copied);
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    return done == SQLITE_OK && logFrames == copied;
}

void DatabasePool::keepLogOnClose() {
    if (inMemory())
        return;
    std::lock_guard lock(writerMutex_);
    int keep = 1;
    sqlite3_file_control(writer_->database().getHandle(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

void DatabasePool::copyFrom(DatabasePool& source) {
    std::scoped_lock lock(writerMutex_, source.writerMutex_);
    sqlite3* to = writer_->database().getHandle();
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", source.writer_->database().getHandle(), "main");
    if (!backup)
        throw SQLite::Exception(to, sqlite3_errcode(to));
    sqlite3_backup_step(backup, -1);
    if (const int done = sqlite3_backup_finish(backup); done != SQLITE_OK)
        throw SQLite::Exception(sqlite3_errstr(done), done);
}

void DatabasePool::readErased(const Body& body) {
    if (readers_.empty() || readThroughWriter_) {
        std::lock_guard lock(writerMutex_);
        writer_->database().exec("BEGIN DEFERRED");
        try {
            body(*writer_);
        } catch (...) {
            rollbackQuietly(*writer_);
            throw;
        }
        writer_->database().exec("COMMIT");
        return;
    }

    Connection* reader = nullptr;
    {
        std::unique_lock lock(readersMutex_);
        readerReturned_.wait(lock, [this] { return !idleReaders_.empty(); });
        reader = idleReaders_.back();
        idleReaders_.pop_back();
    }
    struct GiveBack {
        DatabasePool* pool;
        Connection* reader;
        ~GiveBack() {
            {
                std::lock_guard lock(pool->readersMutex_);
                pool->idleReaders_.push_back(reader);
            }
            pool->readerReturned_.notify_one();
        }
    } giveBack{this, reader};

    reader->database().exec("BEGIN DEFERRED");
    try {
        body(*reader);
    } catch (...) {
        rollbackQuietly(*reader);
        throw;
    }
    reader->database().exec("COMMIT");
}

void DatabasePool::writeErased(const std::stop_token& stop, const Body& body, bool foreignKeys) {
    if (stop.stop_requested())
        throw Cancelled();
    std::lock_guard lock(writerMutex_);
    if (stop.stop_requested())
        throw Cancelled();

    // The setting has no effect inside a transaction, so it changes before BEGIN and is put back
    // after COMMIT or ROLLBACK.
    struct ForeignKeys {
        Connection& connection;
        bool off;
        ~ForeignKeys() {
            if (!off)
                return;
            try {
                connection.database().exec("PRAGMA foreign_keys = ON");
            } catch (const SQLite::Exception&) {
            }
        }
    } foreignKeysBack{*writer_, !foreignKeys};
    if (!foreignKeys)
        writer_->database().exec("PRAGMA foreign_keys = OFF");

    sqlite3* handle = writer_->database().getHandle();
    sqlite3_progress_handler(handle, 1000, &stopWhenRequested, const_cast<std::stop_token*>(&stop));
    struct RemoveHandler {
        sqlite3* handle;
        ~RemoveHandler() { sqlite3_progress_handler(handle, 0, nullptr, nullptr); }
    };

    try {
        RemoveHandler removeHandler{handle};
        std::stop_callback interrupt(stop, [handle] { sqlite3_interrupt(handle); });
        writer_->database().exec("BEGIN IMMEDIATE");
        try {
            body(*writer_);
            if (stop.stop_requested())
                throw Cancelled();
            writer_->database().exec("COMMIT");
        } catch (...) {
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
            rollbackQuietly(*writer_);
            throw;
        }
    } catch (const SQLite::Exception& error) {
        if (stop.stop_requested() && (error.getErrorCode() == SQLITE_INTERRUPT))
            throw Cancelled();
        throw;
    }
}

} // namespace kestrova
