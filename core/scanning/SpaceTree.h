// Storage of the disk-map tree: measured nodes wait in memory, are written 5,000 to a transaction
// with each parent's row id found in memory, and have their sizes summed up the tree at the end.
#pragma once

#include "Error.h"
#include "database/AppDatabase.h"
#include "models/SpaceNode.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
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

    explicit SpaceTree(std::shared_ptr<AppDatabase> db);

    // Appends one node; writes the buffer as soon as it holds a full batch.
    void append(Pending pending, std::stop_token stop);

    // Writes every pending node and records their row ids. A write stopped by `stop` puts the
    // batch back, so the nodes can still be stored by a write that the stop does not end.
    void flush(std::stop_token stop);

    // Takes the nodes not yet written, leaving none pending.
    std::vector<Pending> takePending() { return std::exchange(buffer_, {}); }
    const std::vector<Pending>& pending() const { return buffer_; }
    RowIds& rowIDs() { return rowIDs_; }
    // Forgets the pending nodes and the row ids of one scan.
    void reset();
    // Time spent writing batches since the last reset, for the benchmarks.
    std::chrono::nanoseconds storingTime() const { return storingTime_; }

    // Inserts a batch in one write transaction, parents before children. `known` holds the row
    // ids of parents outside the batch and gains the row id of every inserted node with a handle;
    // when the batch fails, the entries it added are taken out again. Returns (handle, row id) for
    // every inserted node with a handle, in batch order. A default `stop` writes even when the
    // scan was stopped.
    static std::vector<HandleRow> insert(std::span<Pending> batch, RowIds& known, AppDatabase& db,
                                         std::stop_token stop = {});

    // Sets bytes and child count of every folder row with child rows to the sum and number of
    // its children, deepest level first, inside the caller's write transaction.
    static void rollUp(const std::string& sessionId, Connection& connection);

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
    std::shared_ptr<AppDatabase> db_;
    std::vector<Pending> buffer_;
    RowIds rowIDs_;
    std::chrono::nanoseconds storingTime_{};
};

} // namespace kestrova
