// Storage of the disk-map tree: measured nodes wait in memory and are written 5,000 to a
// transaction with each parent's row id found in memory. A folder's sum, known once its walk
// ends, goes into its waiting node or, when that was already written, into its row.
#pragma once

#include "Error.h"
#include "database/AppDatabase.h"
#include "models/SpaceNode.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova {

// A failure of a disk-map scan that is not the file system's or the database's own.
class DiskMapScanError : public Error {
public:
    using Error::Error;
    const char* description() const noexcept { return what(); }
};

class SpaceTree {
public:
    static constexpr size_t batchSize = 5000;

    // A node waiting to be written. `handle` is absent for a node that can never be a parent (the
    // "Other items" node); `parentHandle` is absent only for the root of a scan.
    struct Pending {
        SpaceNode node;
        std::optional<int64_t> parentHandle;
        std::optional<int64_t> handle;
    };

    // Handle to row id of the nodes already written. Handles are handed out densely from 0 in
    // visit order, so a vector indexed by handle serves as the map.
    class RowIds {
    public:
        std::optional<int64_t> find(int64_t handle) const {
            if (handle < 0 || static_cast<size_t>(handle) >= rows_.size() ||
                rows_[static_cast<size_t>(handle)] == 0)
                return std::nullopt;
            return rows_[static_cast<size_t>(handle)];
        }
        void set(int64_t handle, int64_t rowId);
        void erase(int64_t handle) {
            if (handle >= 0 && static_cast<size_t>(handle) < rows_.size())
                rows_[static_cast<size_t>(handle)] = 0;
        }
        void clear() { rows_.clear(); }

    private:
        std::vector<int64_t> rows_; // 0 = not written; SQLite's own row ids start at 1
    };

    using HandleRow = std::pair<int64_t, int64_t>;

    // A folder's sum for a row already handed to the writer.
    struct Sum {
        int64_t handle;
        int64_t bytes;
        int64_t childCount;
    };

    explicit SpaceTree(std::shared_ptr<AppDatabase> db);
    ~SpaceTree();
    SpaceTree(const SpaceTree&) = delete;
    SpaceTree& operator=(const SpaceTree&) = delete;

    // Appends one node and returns its position among the scan's nodes. A full batch goes to the
    // writer thread, which stores batches in order while the walk goes on; a failure of an
    // earlier batch is thrown here.
    uint64_t append(std::stop_token stop, Pending pending);

    // Gives the folder appended at `position` (with `handle`) its summed bytes and child count:
    // set in its node while that waits, else in its row together with the next batch.
    void settle(uint64_t position, int64_t handle, int64_t bytes, int64_t childCount);

    // Writes every pending node, waits until all are stored and their row ids recorded, and
    // throws the first failure. A write stopped by `stop` puts its nodes back among the pending
    // ones, so a write that the stop does not end can still store them.
    void flush(std::stop_token stop);

    // Takes the nodes not yet written (those the writer holds included, once it is idle),
    // leaving none pending. Sums not yet stored are dropped: those folders keep child count 0,
    // which the roll-up completes.
    std::vector<Pending> takePending();
    const std::vector<Pending>& pending() const { return buffer_; }
    // Row ids of the stored nodes; read it only after flush() or takePending().
    RowIds& rowIDs() { return rowIDs_; }
    // Forgets the pending nodes and the row ids of one scan.
    void reset();
    // For the benchmarks: time the writer spent storing, and time the caller spent waiting for
    // it, since the last reset.
    std::chrono::nanoseconds storingTime() const { return storingTime_; }
    std::chrono::nanoseconds waitingTime() const { return waitingTime_; }

    // Inserts a batch in one write transaction, parents before children. `known` holds the row
    // ids of parents outside the batch and gains the row id of every inserted node with a handle;
    // when the batch fails, the entries it added are taken out again. Returns (handle, row id) for
    // every inserted node with a handle, in batch order. An empty `stop` writes even when the
    // scan was stopped.
    static std::vector<HandleRow> insert(std::stop_token stop, std::span<Pending> batch, RowIds& known,
                                         AppDatabase& db);

    // Completes every folder row of the session that has child rows but child count 0 (written
    // before its walk ended): bytes become its own bytes plus its children's, the child count
    // their number; deepest level first, inside the caller's write transaction. Summed rows are
    // left alone, so running it again, or after a second scan into the session, changes nothing.
    static void rollUp(const std::string& sessionId, Connection& connection);

    // The level index serves children() and the roll-up. Kept up to date row by row while a scan
    // writes its rows, it costs many times the walk itself; a scan drops it before its bulk write
    // and it is built once, from sorted keys, after the rows are in: before the roll-up of a
    // stopped scan, which finds children through it, and after the map of a finished one is
    // shown, whose levels are read by a pass over the rows until then. Building is a no-op when
    // the index is there. The build sorts the rows of every scan kept in the database, so past
    // `rebuildLimit` stored rows the index stays and is kept up to date row by row, which then
    // costs less.
    static constexpr int64_t rebuildLimit = 1'000'000;
    static void dropLevelIndex(Connection& connection);
    static void buildLevelIndex(Connection& connection);

    // The children of a node (or the scan's root when `parentId` is absent), largest first, equal
    // sizes by name.
    static std::vector<SpaceNode> children(AppDatabase& db, const std::string& sessionId,
                                           std::optional<int64_t> parentId);

    // The chain from the root down to the node (at most `maxPathLength` nodes); empty when no
    // row has that id.
    static std::vector<SpaceNode> path(AppDatabase& db, int64_t nodeId);

    static constexpr size_t maxPathLength = 15;
    static constexpr const char* missingParentPrefix = "parent of ";
    static constexpr const char* missingParentSuffix = " was not inserted before its child";

private:
    // Batches handed over but not yet stored are at most this many, which bounds memory when
    // the walk outruns the database.
    static constexpr size_t queuedBatches = 2;

    struct Batch {
        std::vector<Pending> nodes;
        std::vector<Sum> sums; // stored after the nodes, in the same transaction
    };

    void handOff(std::stop_token stop);
    void storeBatch(std::stop_token stop, Batch& batch);
    // Inserts the nodes; `stored` gains (handle, row id) of each as it goes.
    static void store(std::span<Pending> batch, RowIds& known, Connection& connection,
                      std::vector<HandleRow>& stored);
    static void forget(std::span<Pending> batch, const std::vector<HandleRow>& stored, RowIds& known);
    static void storeSums(std::span<const Sum> sums, const RowIds& known, Connection& connection);
    void waitIdle(std::unique_lock<std::mutex>& lock);
    [[noreturn]] void throwFailure(std::unique_lock<std::mutex>& lock);
    void writeBatches(std::stop_token quit);
    void stopWriter();

    std::shared_ptr<AppDatabase> db_;
    std::vector<Pending> buffer_;
    std::vector<Sum> sums_;
    uint64_t handedOff_ = 0; // nodes that left buffer_, so the first one in it has this position
    RowIds rowIDs_;          // written by the writer thread while it runs

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;                  // the front one is being written while `writing_`
    std::vector<std::vector<Pending>> spares_; // written batches, cleared and reused by the walk
    bool writing_ = false;
    std::exception_ptr failure_;
    bool failureIsStop_ = false;
    std::stop_token writeStop_;
    std::chrono::nanoseconds storingTime_{};
    std::chrono::nanoseconds waitingTime_{};
    std::jthread writer_;
};

} // namespace kestrova
