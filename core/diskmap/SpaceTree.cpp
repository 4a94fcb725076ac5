#include "diskmap/SpaceTree.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>

namespace kestrova {
namespace {

// The row id is left out so SQLite assigns it.
constexpr const char* insertSql = "INSERT INTO space_node (session_id, parent_id, path, name, is_dir, bytes, "
                                  "child_count, depth, protected, "
                                  "selected) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* sumSql = "UPDATE space_node SET bytes = ?, child_count = ? WHERE id = ?";

// One statement per level: the level's folders still to be summed come from the partial index
// that holds only them, their children from the parent index, one grouping sums them per parent.
// A folder's row holds its own space (and that of the links in it) until it is summed.
constexpr const char* rollUpSql =
    "UPDATE space_node SET bytes = space_node.bytes + totals.bytes, child_count = totals.count "
    "FROM (SELECT child.parent_id AS parent_id, COALESCE(SUM(child.bytes), 0) AS bytes, COUNT(*) AS count "
    "      FROM space_node AS folder JOIN space_node AS child ON child.parent_id = folder.id "
    "      WHERE folder.session_id = ?1 AND folder.depth = ?2 AND folder.is_dir = 1 "
    "      AND folder.child_count = 0 GROUP BY child.parent_id) AS totals "
    "WHERE space_node.id = totals.parent_id";

// The map's order within a level; also the parent index of the roll-up and of a parent's deletion.
constexpr const char* levelIndexSql =
    "CREATE INDEX IF NOT EXISTS space_node_level ON space_node (parent_id, bytes DESC, name)";

// A level in the map's order: largest first, equal sizes by name, which the level index
// (parent_id, bytes DESC, name) holds already.
constexpr const char* levelSql = "SELECT id, parent_id, path, name, is_dir, bytes, child_count, depth, "
                                 "protected, selected FROM space_node "
                                 "WHERE parent_id = ?2 AND session_id = ?1 ORDER BY bytes DESC, name ASC";
constexpr const char* topLevelSql =
    "SELECT id, parent_id, path, name, is_dir, bytes, child_count, depth, protected, selected FROM "
    "space_node "
    "WHERE parent_id IS NULL AND session_id = ?1 ORDER BY bytes DESC, name ASC";

} // namespace

void SpaceTree::RowIds::set(int64_t handle, int64_t rowId) {
    auto index = static_cast<size_t>(handle);
    if (index >= rows_.size())
        rows_.resize(std::max(index + 1, rows_.size() * 2), 0);
    rows_[index] = rowId;
}

SpaceTree::SpaceTree(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {
    buffer_.reserve(batchSize);
}

SpaceTree::~SpaceTree() {
    stopWriter();
}

uint64_t SpaceTree::append(std::stop_token stop, Pending pending) {
    uint64_t position = handedOff_ + buffer_.size();
    buffer_.push_back(std::move(pending));
    if (buffer_.size() >= batchSize)
        handOff(std::move(stop));
    return position;
}

void SpaceTree::settle(uint64_t position, int64_t handle, int64_t bytes, int64_t childCount) {
    if (position >= handedOff_ && position - handedOff_ < buffer_.size()) {
        auto& node = buffer_[position - handedOff_].node;
        node.bytes = bytes;
        node.childCount = childCount;
        return;
    }
    sums_.push_back(Sum{handle, bytes, childCount});
}

void SpaceTree::handOff(std::stop_token stop) {
    auto started = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < queuedBatches || failure_; });
    if (failure_)
        throwFailure(lock);
    writeStop_ = std::move(stop);
    handedOff_ += buffer_.size();
    queue_.push_back(Batch{std::move(buffer_), std::move(sums_)});
    sums_.clear();
    // Reusing a written batch's storage spares the allocator a fresh megabyte per batch.
    if (!spares_.empty()) {
        buffer_ = std::move(spares_.back());
        spares_.pop_back();
        buffer_.clear();
    } else {
        buffer_ = {};
        buffer_.reserve(batchSize);
    }
    if (!writer_.joinable())
        writer_ = std::jthread([this](std::stop_token quit) { writeBatches(std::move(quit)); });
    waitingTime_ += std::chrono::steady_clock::now() - started;
    changed_.notify_all();
}

void SpaceTree::flush(std::stop_token stop) {
    if (!buffer_.empty() || !sums_.empty())
        handOff(stop);
    auto started = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    waitingTime_ += std::chrono::steady_clock::now() - started;
    if (failure_)
        throwFailure(lock);
}

void SpaceTree::waitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return (queue_.empty() || failure_) && !writing_; });
}

void SpaceTree::throwFailure(std::unique_lock<std::mutex>& lock) {
    auto failure = std::exchange(failure_, nullptr);
    if (failureIsStop_) {
        // Nothing of the unwritten batches was stored: they go back in front of the pending
        // nodes, in order, so the tree keeps every node measured so far.
        std::vector<Pending> unwritten;
        for (auto& batch : queue_)
            std::move(batch.nodes.begin(), batch.nodes.end(), std::back_inserter(unwritten));
        std::move(buffer_.begin(), buffer_.end(), std::back_inserter(unwritten));
        handedOff_ -= unwritten.size() - buffer_.size();
        buffer_ = std::move(unwritten);
        // The sums that travelled with them are lost; the roll-up completes those folders.
        sums_.clear();
    }
    // After any other failure the scan ends with it; what was not written is dropped.
    queue_.clear();
    failureIsStop_ = false;
    lock.unlock();
    std::rethrow_exception(failure);
}

std::vector<SpaceTree::Pending> SpaceTree::takePending() {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    std::vector<Pending> unwritten;
    for (auto& batch : queue_)
        std::move(batch.nodes.begin(), batch.nodes.end(), std::back_inserter(unwritten));
    queue_.clear();
    std::move(buffer_.begin(), buffer_.end(), std::back_inserter(unwritten));
    handedOff_ += buffer_.size();
    buffer_.clear();
    sums_.clear();
    failure_ = nullptr;
    failureIsStop_ = false;
    return unwritten;
}

void SpaceTree::writeBatches(std::stop_token quit) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit.stop_requested() || (!queue_.empty() && !failure_); });
        if (quit.stop_requested())
            return;
        writing_ = true;
        auto stop = writeStop_;
        auto& batch = queue_.front();
        lock.unlock();
        auto started = std::chrono::steady_clock::now();
        std::exception_ptr failure;
        bool isStop = false;
        try {
            storeBatch(stop, batch);
        } catch (const Cancelled&) {
            failure = std::current_exception();
            isStop = true;
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        storingTime_ += std::chrono::steady_clock::now() - started;
        if (!isStop) {
            // Stored, or lost with its failed transaction.
            // The nodes are freed on the walk's thread, which made them: freeing them here
            // would contend with its allocations for the same heap.
            if (!failure)
                spares_.push_back(std::move(batch.nodes));
            queue_.pop_front();
        }
        failure_ = failure;
        failureIsStop_ = isStop;
        writing_ = false;
        changed_.notify_all();
    }
}

void SpaceTree::stopWriter() {
    if (!writer_.joinable())
        return;
    writer_.request_stop();
    {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    writer_.join();
    writer_ = std::jthread();
}

void SpaceTree::reset() {
    stopWriter();
    buffer_.clear();
    sums_.clear();
    handedOff_ = 0;
    queue_.clear();
    spares_.clear();
    failure_ = nullptr;
    failureIsStop_ = false;
    writing_ = false;
    rowIDs_.clear();
    storingTime_ = {};
    waitingTime_ = {};
}

void SpaceTree::storeBatch(std::stop_token stop, Batch& batch) {
    std::vector<HandleRow> stored;
    try {
        // Every parent's row id comes from the rows this tree stored (store() refuses a node whose
        // parent it has not), so SQLite's own look-up of each parent is left out of the bulk write.
        db_->writeWithoutForeignKeyChecks(std::move(stop), [&](Connection& connection) {
            store(batch.nodes, rowIDs_, connection, stored);
            storeSums(batch.sums, rowIDs_, connection);
        });
    } catch (...) {
        forget(batch.nodes, stored, rowIDs_);
        throw;
    }
}

std::vector<SpaceTree::HandleRow> SpaceTree::insert(std::stop_token stop, std::span<Pending> batch,
                                                    RowIds& known, AppDatabase& db) {
    std::vector<HandleRow> stored;
    if (batch.empty())
        return stored;
    try {
        db.write(std::move(stop), [&](Connection& connection) { store(batch, known, connection, stored); });
    } catch (...) {
        forget(batch, stored, known);
        throw;
    }
    return stored;
}

void SpaceTree::forget(std::span<Pending> batch, const std::vector<HandleRow>& stored, RowIds& known) {
    // The transaction rolled back: none of these rows exist.
    for (const auto& [handle, rowId] : stored)
        known.erase(handle);
    for (auto& pending : batch) {
        pending.node.id.reset();
        if (pending.parentHandle)
            pending.node.parentId.reset();
    }
}

void SpaceTree::store(std::span<Pending> batch, RowIds& known, Connection& connection,
                      std::vector<HandleRow>& stored) {
    stored.reserve(batch.size());
    // The bulk of a scan's writes: prepared and bound through SQLite's own calls, which spare
    // the wrapper's checks on every column of a million rows.
    sqlite3* handle = connection.database().getHandle();
    sqlite3_stmt* raw = nullptr;
    int prepared = sqlite3_prepare_v3(handle, insertSql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
    if (prepared != SQLITE_OK)
        throw SQLite::Exception(handle, prepared);
    sqlite3_stmt* insert = statement.get();
    auto bindText = [&](int index, const std::string& text) {
        sqlite3_bind_text(insert, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    };
    for (auto& pending : batch) {
        auto& node = pending.node;
        if (pending.parentHandle) {
            auto parent = known.find(*pending.parentHandle);
            if (!parent)
                throw DiskMapScanError(missingParentPrefix + node.path + missingParentSuffix);
            node.parentId = parent;
        }
        bindText(1, node.sessionId);
        if (node.parentId)
            sqlite3_bind_int64(insert, 2, *node.parentId);
        else
            sqlite3_bind_null(insert, 2);
        bindText(3, node.path);
        bindText(4, node.name);
        sqlite3_bind_int(insert, 5, node.isDir ? 1 : 0);
        sqlite3_bind_int64(insert, 6, node.bytes);
        sqlite3_bind_int64(insert, 7, node.childCount);
        sqlite3_bind_int64(insert, 8, node.depth);
        sqlite3_bind_int(insert, 9, node.protected_ ? 1 : 0);
        sqlite3_bind_int(insert, 10, node.selected ? 1 : 0);
        int result = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (result != SQLITE_DONE)
            throw SQLite::Exception(handle, result);
        node.didInsert(sqlite3_last_insert_rowid(handle));
        if (pending.handle) {
            known.set(*pending.handle, *node.id);
            stored.emplace_back(*pending.handle, *node.id);
        }
    }
}

void SpaceTree::storeSums(std::span<const Sum> sums, const RowIds& known, Connection& connection) {
    if (sums.empty())
        return;
    auto statement = connection.prepare(sumSql);
    for (const auto& sum : sums) {
        // A folder is always appended, and so stored, before its sum is known.
        auto row = known.find(sum.handle);
        if (!row)
            continue;
        statement->bind(1, sum.bytes);
        statement->bind(2, sum.childCount);
        statement->bind(3, *row);
        statement->exec();
        statement->reset();
    }
}

void SpaceTree::rollUp(const std::string& sessionId, Connection& connection) {
    int64_t deepest =
        connection
            .scalar<std::optional<int64_t>>("SELECT MAX(depth) FROM space_node WHERE session_id = ? "
                                            "AND is_dir = 1 AND child_count = 0",
                                            sessionId)
            .value_or(std::nullopt)
            .value_or(0);
    auto statement = connection.prepare(rollUpSql);
    for (int64_t depth = deepest; depth >= 0; --depth) {
        statement->bindNoCopy(1, sessionId);
        statement->bind(2, depth);
        statement->exec();
        statement->reset();
    }
}

void SpaceTree::dropLevelIndex(Connection& connection) {
    // The highest row id counts the rows stored so far without a pass over them.
    if (connection.scalar<int64_t>("SELECT COALESCE(MAX(id), 0) FROM space_node").value_or(0) > rebuildLimit)
        return;
    connection.execute("DROP INDEX IF EXISTS space_node_level");
}

void SpaceTree::buildLevelIndex(Connection& connection) {
    // Among the tables of that name SQLite reads first: those held in memory, where a scan on a
    // full disk keeps them.
    const bool inMemory =
        connection
            .scalar<int64_t>("SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table' AND name = 'space_node'")
            .value_or(0) > 0;
    if (connection
            .scalar<int64_t>(std::string("SELECT COUNT(*) FROM ") + (inMemory ? "sqlite_temp_master" : "sqlite_master") +
                             " WHERE type = 'index' AND name = 'space_node_level'")
            .value_or(0) > 0)
        return;
    // The index build sorts every key first: helper threads share the sort, and a cache that holds
    // a million keys spares it a round through temporary files. Both go back afterwards.
    unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
    auto cacheSize = connection.scalar<int64_t>("PRAGMA cache_size").value_or(-2000);
    connection.execute("PRAGMA threads = " + std::to_string(helpers));
    connection.execute("PRAGMA cache_size = -131072");
    struct Restore {
        Connection& connection;
        int64_t cacheSize;
        ~Restore() {
            try {
                connection.execute("PRAGMA threads = 0");
                connection.execute("PRAGMA cache_size = " + std::to_string(cacheSize));
            } catch (const std::exception&) {
            }
        }
    } restore{connection, cacheSize};
    connection.execute(levelIndexSql);
}

std::vector<SpaceNode> SpaceTree::children(AppDatabase& db, const std::string& sessionId,
                                           std::optional<int64_t> parentId) {
    return db.read([&](Connection& connection) {
        // A level of ten thousand children is read while the user waits for it: its rows come in
        // order from the level index and are decoded through SQLite's own calls, sparing a sort of
        // copies of them and the wrapper's per-column objects.
        sqlite3* handle = connection.database().getHandle();
        sqlite3_stmt* raw = nullptr;
        int prepared = sqlite3_prepare_v2(handle, parentId ? levelSql : topLevelSql, -1, &raw, nullptr);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
        if (prepared != SQLITE_OK)
            throw SQLite::Exception(handle, prepared);
        sqlite3_bind_text(raw, 1, sessionId.data(), static_cast<int>(sessionId.size()), SQLITE_STATIC);
        if (parentId)
            sqlite3_bind_int64(raw, 2, *parentId);
        auto textAt = [raw](int column) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
            return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(raw, column)))
                         : std::string();
        };
        std::vector<SpaceNode> nodes;
        // A summed folder knows its number of children: the list is made once at its full size
        // instead of being moved through a dozen growing copies.
        if (parentId)
            nodes.reserve(static_cast<size_t>(std::clamp<int64_t>(
                connection.scalar<int64_t>("SELECT child_count FROM space_node WHERE id = ?", *parentId)
                    .value_or(0),
                0, int64_t(1) << 20)));
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(raw)) == SQLITE_ROW) {
            SpaceNode& node = nodes.emplace_back();
            node.id = sqlite3_column_int64(raw, 0);
            node.sessionId = sessionId;
            if (sqlite3_column_type(raw, 1) != SQLITE_NULL)
                node.parentId = sqlite3_column_int64(raw, 1);
            node.path = textAt(2);
            node.name = textAt(3);
            node.isDir = sqlite3_column_int64(raw, 4) != 0;
            node.bytes = sqlite3_column_int64(raw, 5);
            node.childCount = sqlite3_column_int64(raw, 6);
            node.depth = sqlite3_column_int64(raw, 7);
            node.protected_ = sqlite3_column_int64(raw, 8) != 0;
            node.selected = sqlite3_column_int64(raw, 9) != 0;
        }
        if (result != SQLITE_DONE)
            throw SQLite::Exception(handle, result);
        return nodes;
    });
}

std::vector<SpaceNode> SpaceTree::path(AppDatabase& db, int64_t nodeId) {
    return db.read([&](Connection& connection) {
        std::vector<SpaceNode> chain;
        std::optional<int64_t> current = nodeId;
        while (current && chain.size() < maxPathLength) {
            auto node = connection.fetchOne<SpaceNode>(*current);
            if (!node)
                break;
            current = node->parentId;
            chain.push_back(std::move(*node));
        }
        return std::vector<SpaceNode>(chain.rbegin(), chain.rend());
    });
}

} // namespace kestrova
