// The connections behind AppDatabase. On disk: one writer connection behind a mutex and a few
// read-only connections over write-ahead logging, so screens read while a scan writes; they share
// the log's index in this process's memory, and the process holds the file alone. In memory: one
// connection, every access serialised; on a disk with no room, one connection alone. All calls block; they
// are made from worker threads.
#pragma once

#include "database/Connection.h"
#include "database/WalCheckpointer.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

namespace kestrova {

class DatabasePool {
public:
    static std::unique_ptr<DatabasePool> openFile(const std::filesystem::path& file, int readerCount = 3);
    // One connection that holds the file alone, in exclusive locking mode, for a disk with no room.
    // Reads go through it; another process opening the file meanwhile is refused as busy.
    static std::unique_ptr<DatabasePool> openFileAlone(const std::filesystem::path& file);
    static std::unique_ptr<DatabasePool> openMemory();
    ~DatabasePool();

    // Runs f(Connection&) inside one read transaction: it sees one committed state throughout.
    // A read must not start another read or a write on the same pool.
    template <class F> auto read(F&& f) -> std::invoke_result_t<F&, Connection&> {
        return run(f, [this](const Body& body) { readErased(body); });
    }

    // Runs f(Connection&) in one write transaction: committed when f returns, rolled back when it
    // throws. A stop requested before the start throws Cancelled; one requested while it runs
    // interrupts SQLite, rolls back and throws Cancelled.
    template <class F> auto write(std::stop_token stop, F&& f) -> std::invoke_result_t<F&, Connection&> {
        return run(f, [this, &stop](const Body& body) { writeErased(stop, body, true); });
    }

    // As write(), with this transaction's foreign-key checks off: for bulk writes whose caller
    // itself guarantees every reference (it checks the parent rows, or writes them, inside the same
    // transaction), where two look-ups per row are most of the cost. The checks are on again when
    // the transaction ends, however it ends.
    template <class F>
    auto writeWithoutForeignKeyChecks(std::stop_token stop, F&& f) -> std::invoke_result_t<F&, Connection&> {
        return run(f, [this, &stop](const Body& body) { writeErased(stop, body, false); });
    }

    bool inMemory() const { return !onFile_; }

    // Copies the write-ahead log into the database file and has the next write start the log from
    // its beginning again, over the room the log already holds: what a run writes batch after
    // batch takes the room of its largest batch, not of all of them, and needs no new room on a
    // full disk. A reader in the middle of the log leaves it for the next time; nothing on disk is
    // at risk either way. True when the whole log went into the file.
    bool restartLog();
    // As restartLog(), then cuts the log file back to nothing, giving up the blocks it holds.
    void truncateLog();
    // Has SQLite keep the write-ahead log file, with the blocks it holds, when the writer (the last
    // connection to close) closes, rather than remove it.
    void keepLogOnClose();
    // Has reads go through the writer, while it holds tables of its own in memory that the readers
    // cannot see.
    void readThroughWriter(bool on) { readThroughWriter_ = on; }
    // Replaces this database's contents with those of `source` (SQLite's backup), both at rest.
    void copyFrom(DatabasePool& source);
    // Runs f(Connection&) on the writer outside any transaction, for settings SQLite takes only
    // there; f begins and ends its own.
    void onWriter(const std::function<void(Connection&)>& f) {
        std::lock_guard lock(writerMutex_);
        f(*writer_);
    }

private:
    using Body = std::function<void(Connection&)>;

    DatabasePool(std::unique_ptr<Connection> writer, bool onFile);

    template <class F, class Runner>
    static auto run(F& f, Runner&& runner) -> std::invoke_result_t<F&, Connection&> {
        using T = std::invoke_result_t<F&, Connection&>;
        if constexpr (std::is_void_v<T>) {
            runner(Body([&](Connection& connection) { f(connection); }));
        } else {
            std::optional<T> result;
            runner(Body([&](Connection& connection) { result.emplace(f(connection)); }));
            return std::move(*result);
        }
    }

    bool checkpoint(int mode);
    void readErased(const Body& body);
    void writeErased(const std::stop_token& stop, const Body& body, bool foreignKeys);

    std::mutex writerMutex_;
    std::unique_ptr<Connection> writer_;
    bool onFile_;
    std::atomic<bool> readThroughWriter_{false};

    std::mutex readersMutex_;
    std::condition_variable readerReturned_;
    std::vector<std::unique_ptr<Connection>> readers_; // owns every reader
    std::vector<Connection*> idleReaders_;
    std::unique_ptr<WalCheckpointer> checkpointer_; // on disk; gone before the writer closes
};

} // namespace kestrova
