// One run of a service over the findings of one scan session: a cleanup of one category, an
// uninstall, a removal of startup items, a run of tasks, or the merged run of one user action.
#pragma once

#include "database/Record.h"
#include "database/EnumText.h"
#include "models/FindingCategory.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrova {

struct CleanupRun {
    enum class Action { clean, remove, run, uninstall, update, revoke, unsync };
    enum class Policy { trash, delete_ };
    // interrupted: left running by a process that ended before the run did; set at the next start.
    enum class Status { running, done, partial, cancelled, failed, interrupted };

    std::string id;
    std::string sessionId;
    std::string categories = "[]";
    Action action{};
    Policy policy{};
    Status status{};
    int64_t bytesFreed = 0;
    int64_t itemsRemoved = 0;
    int64_t itemsFailed = 0;
    int64_t itemsSkipped = 0;
    // While AppStore assembles a merged run: its part runs' ids joined by ","; afterwards the
    // run-log file's path. Services leave it absent.
    std::optional<std::string> logPath;
    std::string startedAt;
    std::optional<std::string> finishedAt;
    std::string createdAt;
    std::string updatedAt;
    // The process that runs it ("PID START", START its start in clock ticks after boot), so a run
    // still marked running once that process is gone is known to have been cut short.
    std::optional<std::string> owner;
    // The mount points of the moment the run started, one a line: what its items lay on. Kept in
    // the row as well as in the run's journal, so a journal a power cut lost or zeroed does not
    // turn a file system unmounted since into removals.
    std::optional<std::string> mounts;

    CleanupRun() = default;
    CleanupRun(std::string sessionId, std::span<const FindingCategory> categories, Action action,
               Policy policy);

    static constexpr std::string_view databaseTableName = "cleanup_run";
    static constexpr auto columns() {
        return std::tuple{column("id", &CleanupRun::id),
                          column("session_id", &CleanupRun::sessionId),
                          column("categories", &CleanupRun::categories),
                          column("action", &CleanupRun::action),
                          column("policy", &CleanupRun::policy),
                          column("status", &CleanupRun::status),
                          column("bytes_freed", &CleanupRun::bytesFreed),
                          column("items_removed", &CleanupRun::itemsRemoved),
                          column("items_failed", &CleanupRun::itemsFailed),
                          column("items_skipped", &CleanupRun::itemsSkipped),
                          column("log_path", &CleanupRun::logPath),
                          column("started_at", &CleanupRun::startedAt),
                          column("finished_at", &CleanupRun::finishedAt),
                          column("created_at", &CleanupRun::createdAt),
                          column("updated_at", &CleanupRun::updatedAt),
                          column("owner", &CleanupRun::owner),
                          column("mounts", &CleanupRun::mounts)};
    }
};

template <> struct EnumTexts<CleanupRun::Action> {
    static constexpr std::array<std::string_view, 7> texts{"clean",  "remove", "run",   "uninstall",
                                                           "update", "revoke", "unsync"};
};
template <> struct EnumTexts<CleanupRun::Policy> {
    static constexpr std::array<std::string_view, 2> texts{"trash", "delete"};
};
template <> struct EnumTexts<CleanupRun::Status> {
    static constexpr std::array<std::string_view, 6> texts{"running",   "done",   "partial",
                                                           "cancelled", "failed", "interrupted"};
};

} // namespace kestrova
