#include "diskmap/SpaceTree.h"

#include <SQLiteCpp/Statement.h>

namespace kestrova {
namespace {

// The row id is left out so SQLite assigns it.
constexpr const char* insertSql = "INSERT INTO space_node (session_id, parent_id, path, name, is_dir, bytes, "
                                  "child_count, depth, protected, "
                                  "selected) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// One statement per level: the children of the level's folders all sit one level deeper, so the
// (session_id, depth) index hands them over and one grouping sums them per parent. Without the
// hint SQLite prefers the parent index and reads the whole session once per level. A folder's
// row holds its own space when written; its children's totals are added to it.
constexpr const char* rollUpSql =
    "UPDATE space_node SET bytes = space_node.bytes + totals.bytes, child_count = totals.count "
    "FROM (SELECT parent_id, COALESCE(SUM(bytes), 0) AS bytes, COUNT(*) AS count "
    "      FROM space_node INDEXED BY space_node_depth WHERE session_id = ?1 AND depth = ?2 + 1 "
    "      GROUP BY parent_id) AS totals "
    "WHERE space_node.id = totals.parent_id AND space_node.session_id = ?1 "
    "AND space_node.depth = ?2 AND space_node.is_dir = 1";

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

void SpaceTree::append(Pending pending, std::stop_token stop) {
    buffer_.push_back(std::move(pending));
    if (buffer_.size() >= batchSize)
        handOff(std::move(stop));
}

void SpaceTree::handOff(std::stop_token stop) {
    auto started = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < queuedBatches || failure_; });
    if (failure_)
        throwFailure(lock);
    writeStop_ = std::move(stop);
    queue_.push_back(std::move(buffer_));
    // Reusing a written batch's storage spares the allocator a fresh megabyte per batch.
    if (!spares_.empty()) {
        buffer_ = std::move(spares_.back());
        spares_.pop_back();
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
    if (!buffer_.empty())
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
            std::move(batch.begin(), batch.end(), std::back_inserter(unwritten));
        std::move(buffer_.begin(), buffer_.end(), std::back_inserter(unwritten));
        buffer_ = std::move(unwritten);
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
        std::move(batch.begin(), batch.end(), std::back_inserter(unwritten));
    queue_.clear();
    std::move(buffer_.begin(), buffer_.end(), std::back_inserter(unwritten));
    buffer_.clear();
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
            insert(batch, rowIDs_, *db_, stop);
            batch.clear();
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
            if (!failure && spares_.size() < queuedBatches)
                spares_.push_back(std::move(batch));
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
    queue_.clear();
    spares_.clear();
    failure_ = nullptr;
    failureIsStop_ = false;
    writing_ = false;
    rowIDs_.clear();
    storingTime_ = {};
    waitingTime_ = {};
}

std::vector<SpaceTree::HandleRow> SpaceTree::insert(std::span<Pending> batch, RowIds& known, AppDatabase& db,
                                                    std::stop_token stop) {
    std::vector<HandleRow> stored;
    if (batch.empty())
        return stored;
    stored.reserve(batch.size());
    try {
        db.write(std::move(stop), [&](Connection& connection) {
            auto statement = connection.prepare(insertSql);
            for (auto& pending : batch) {
                auto& node = pending.node;
                if (pending.parentHandle) {
                    auto parent = known.find(*pending.parentHandle);
                    if (!parent)
                        throw DiskMapScanError(missingParentPrefix + node.path + missingParentSuffix);
                    node.parentId = parent;
                }
                statement->bindNoCopy(1, node.sessionId);
                if (node.parentId)
                    statement->bind(2, *node.parentId);
                else
                    statement->bind(2);
                statement->bindNoCopy(3, node.path);
                statement->bindNoCopy(4, node.name);
                statement->bind(5, node.isDir ? 1 : 0);
                statement->bind(6, node.bytes);
                statement->bind(7, node.childCount);
                statement->bind(8, node.depth);
                statement->bind(9, node.protected_ ? 1 : 0);
                statement->bind(10, node.selected ? 1 : 0);
                statement->exec();
                statement->reset();
                node.didInsert(connection.lastInsertRowId());
                if (pending.handle) {
                    known.set(*pending.handle, *node.id);
                    stored.emplace_back(*pending.handle, *node.id);
                }
            }
        });
    } catch (...) {
        // The transaction rolled back: none of these rows exist.
        for (const auto& [handle, rowId] : stored)
            known.erase(handle);
        for (auto& pending : batch) {
            pending.node.id.reset();
            if (pending.parentHandle)
                pending.node.parentId.reset();
        }
        throw;
    }
    return stored;
}

void SpaceTree::rollUp(const std::string& sessionId, Connection& connection) {
    int64_t deepest = connection
                          .scalar<std::optional<int64_t>>(
                              "SELECT MAX(depth) FROM space_node WHERE session_id = ?", sessionId)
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

std::vector<SpaceNode> SpaceTree::children(AppDatabase& db, const std::string& sessionId,
                                           std::optional<int64_t> parentId) {
    return db.read([&](Connection& connection) {
        if (!parentId)
            return connection.fetchAll<SpaceNode>(
                "WHERE session_id = ? AND parent_id IS NULL ORDER BY bytes DESC, name ASC", sessionId);
        return connection.fetchAll<SpaceNode>(
            "WHERE session_id = ? AND parent_id = ? ORDER BY bytes DESC, name ASC", sessionId, *parentId);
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
