#include "cleanup/RunRecovery.h"

#include "Error.h"
#include "SafePath.h"
#include "UniqueFd.h"
#include "removal/GroupTotals.h"
#include "removal/RemovalTarget.h"
#include "database/AppDatabase.h"
#include "files/DirectoryWalker.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "platform/Clock.h"
#include "platform/FileInfo.h"
#include "platform/RunningApps.h"
#include "platform/SystemFolders.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// The counts a run's own log rows give, as the run would have stored them.
void recount(Connection& connection, CleanupRun& run) {
    run.itemsRemoved =
        connection.scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND ok = 1", run.id)
            .value_or(0);
    run.itemsSkipped =
        connection
            .scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND action = ?", run.id,
                             std::string(CleanupLog::skipped))
            .value_or(0);
    run.itemsFailed = connection
                          .scalar<int64_t>("SELECT COUNT(*) FROM cleanup_log WHERE run_id = ? AND ok = 0 "
                                           "AND action <> ?",
                                           run.id, std::string(CleanupLog::skipped))
                          .value_or(0);
    run.bytesFreed =
        connection.scalar<int64_t>("SELECT COALESCE(SUM(bytes), 0) FROM cleanup_log WHERE run_id = ?", run.id)
            .value_or(0);
}

std::vector<std::string> categoryKeys(const CleanupRun& run) {
    std::vector<std::string> keys;
    auto parsed = nlohmann::json::parse(run.categories, nullptr, false);
    if (parsed.is_array())
        for (const auto& key : parsed)
            if (key.is_string())
                keys.push_back(key.get<std::string>());
    return keys;
}

// The private folders a removal made in `parent` (only ours: a folder of this user's, by that
// name) with the names they hold.
struct Staged {
    std::string folder;
    std::vector<std::string> names;
};

std::vector<Staged> stagedIn(int parentFd) {
    std::vector<Staged> found;
    for (const auto& name : DirectoryWalker::entryNames(parentFd)) {
        if (!name.starts_with(RemovalTarget::stagingPrefix))
            continue;
        struct stat st {};
        if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != SystemFolders::uid())
            continue;
        UniqueFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder)
            found.push_back({name, DirectoryWalker::entryNames(folder.get())});
    }
    return found;
}

// Only an item known to be missing counts as gone: one that cannot be read for another reason
// (no rights, an unmounted volume) is not taken for removed.
bool isGone(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

} // namespace

bool RunRecovery::ownerGone(const std::optional<std::string>& owner) {
    if (!owner)
        return true;
    std::istringstream fields(*owner);
    RunningApps::Instance instance;
    if (!(fields >> instance.pid >> instance.startTime))
        return true;
    return instance.isTerminated();
}

RunRecovery::Result RunRecovery::afterCrash(AppDatabase& db) {
    Result result;
    auto runs = db.read([](Connection& connection) {
        return connection.fetchAll<CleanupRun>("WHERE status = ?",
                                               std::string(rawValue(CleanupRun::Status::running)));
    });
    std::erase_if(runs, [](const CleanupRun& run) { return !ownerGone(run.owner); });
    for (auto& run : runs) {
        // The findings the run may have been working on: those of its session and categories that
        // it did not record as removed.
        std::vector<Finding> findings;
        if (run.action == CleanupRun::Action::clean) {
            const auto keys = categoryKeys(run);
            findings = db.read([&](Connection& connection) {
                std::vector<Finding> all;
                for (const auto& key : keys) {
                    auto some = connection.fetchAll<Finding>("WHERE session_id = ? AND category = ?",
                                                             run.sessionId, key);
                    all.insert(all.end(), some.begin(), some.end());
                }
                return all;
            });
        }
        std::map<std::string, std::vector<const Finding*>> byParent;
        for (const auto& finding : findings) {
            auto [parent, name] = SafePath::split(finding.path);
            if (!parent.empty())
                byParent[parent].push_back(&finding);
        }
        std::vector<CleanupLog> logs;
        std::vector<std::string> removed;
        for (const auto& [parentPath, inParent] : byParent) {
            UniqueFd parent = SafePath::openDirectory(parentPath, SafePath::Links::rootPlacedFollowed);
            if (!parent)
                continue;
            for (const auto& staged : stagedIn(parent.get())) {
                UniqueFd folder(::openat(parent.get(), staged.folder.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!folder)
                    continue;
                for (const auto& name : staged.names) {
                    const std::string path = parentPath == "/" ? "/" + name : parentPath + "/" + name;
                    const Finding* finding = nullptr;
                    for (const auto* candidate : inParent)
                        if (candidate->path == path)
                            finding = candidate;
                    auto info = FileInfo::readAt(folder.get(), name.c_str());
                    // Only the entry the run had checked is finished: the one the finding names,
                    // with the inode it recorded. Anything else goes back where it came from.
                    bool checked = finding && info && finding->inode && *finding->inode == info->inode;
                    if (checked) {
                        try {
                            RemovalTarget::deleteAt(folder.get(), name, path);
                            ++result.finished;
                            removed.push_back(finding->id);
                            logs.emplace_back(run.id, finding->id, path, CleanupLog::deleted, finding->bytes,
                                              true, std::nullopt);
                            continue;
                        } catch (const Error&) {
                            // What could not go is put back, as a run would have.
                        }
                    }
                    if (::renameat2(folder.get(), name.c_str(), parent.get(), name.c_str(),
                                    RENAME_NOREPLACE) == 0)
                        ++result.putBack;
                }
                folder.reset();
                ::unlinkat(parent.get(), staged.folder.c_str(), AT_REMOVEDIR);
            }
        }
        // A run stores its rows a batch at a time after removing, so the last batch of a killed
        // run went without them. What it took and left no row for is checked on disk now: an item
        // that is gone was removed by it (nothing else acts on findings a run holds) and gets the
        // row it lacked; one that is still there stays listed, as a run leaves what it did not reach.
        if (!findings.empty()) {
            std::set<std::string> recorded(removed.begin(), removed.end());
            std::set<std::string> removedElsewhere;
            db.read([&](Connection& connection) {
                for (auto& id : connection.column<std::string>(
                         "SELECT finding_id FROM cleanup_log WHERE run_id = ? AND finding_id IS NOT NULL",
                         run.id))
                    recorded.insert(std::move(id));
                // Another session's run may have taken the same item meanwhile and said so.
                for (auto& path : connection.column<std::string>(
                         "SELECT path FROM cleanup_log WHERE run_id <> ? AND ok = 1 AND at >= ?", run.id,
                         run.startedAt))
                    removedElsewhere.insert(std::move(path));
            });
            for (const auto& finding : findings) {
                if (!finding.selected || finding.locked || recorded.contains(finding.id) ||
                    !finding.path.starts_with('/') || !isGone(finding.path))
                    continue;
                removed.push_back(finding.id);
                if (removedElsewhere.contains(finding.path))
                    continue;
                const bool deleted = run.policy == CleanupRun::Policy::delete_ ||
                                     finding.category == FindingCategory::trash || finding.needsHelper;
                logs.emplace_back(run.id, finding.id, finding.path,
                                  deleted ? CleanupLog::deleted : CleanupLog::trashed, finding.bytes, true,
                                  std::string(foundGoneText));
                ++result.foundGone;
            }
        }
        db.writeEvenIfCancelled([&](Connection& connection) {
            CleanupLog::insertAll(logs, connection);
            for (const auto& id : removed)
                connection.execute("DELETE FROM finding WHERE id = ?", id);
            // The run stored its removals a batch at a time, without the totals of their groups.
            GroupTotals::recomputeSession(connection, run.sessionId);
            recount(connection, run);
            run.status = CleanupRun::Status::interrupted;
            run.finishedAt = Clock::now();
            run.updatedAt = *run.finishedAt;
            connection.update(run);
        });
        result.interrupted.push_back(run.id);
    }
    return result;
}

} // namespace kestrova
