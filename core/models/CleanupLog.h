// One row per item a run handled: what was done to it, what it freed, and why it failed.
#pragma once

#include "HelperProtocol.h"
#include "database/Record.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrova {

class Connection;

struct CleanupLog {
    // The texts the removal services write in `action`.
    static constexpr const char* trashed = "trashed";
    static constexpr const char* deleted = "deleted";
    // Removed by a package manager or Flatpak: nothing of it is in the Trash.
    static constexpr const char* uninstalled = "uninstalled";
    static constexpr const char* skipped = "skipped";
    static constexpr const char* failed = "failed";
    static constexpr const char* ran = "ran";
    // A folder the run kept and emptied: what was in it is gone for good.
    static constexpr const char* emptied = "emptied";
    // A unit whose enablement links went although it could not be stopped; its file stays.
    static constexpr const char* disabled = "disabled";
    // Why a row says "skipped": the item was not attempted.
    static constexpr const char* needsHelperReason = "needs the helper";
    static constexpr const char* protectedPathReason = protectedPathText;
    static constexpr const char* changedSinceScanReason = changedSinceScanText;

    std::string id;
    std::string runId;
    // History, not a live link: kept after its finding is deleted.
    std::optional<std::string> findingId;
    std::string path;
    std::string action;
    int64_t bytes = 0;
    bool ok = false;
    std::optional<std::string> error;
    // The privileged helper handled the item: its answer is what the row records.
    bool viaHelper = false;
    std::string at;
    // The category of the finding the row was written for, where the run keeps it: an uninstall
    // tells an application (its own rows and its files' rows) from a leftover by it.
    std::optional<std::string> category;

    CleanupLog() = default;
    CleanupLog(std::string runId, std::optional<std::string> findingId, std::string path, std::string action,
               int64_t bytes, bool ok, std::optional<std::string> error);

    bool operator==(const CleanupLog&) const = default;

    // Writes a run's rows in order inside the caller's write transaction. A row naming a finding
    // that no longer exists is stored without it; the first database error ends the call.
    static void insertAll(std::span<const CleanupLog> rows, Connection& connection);

    static constexpr std::string_view databaseTableName = "cleanup_log";
    static constexpr auto columns() {
        return std::tuple{column("id", &CleanupLog::id),
                          column("run_id", &CleanupLog::runId),
                          column("finding_id", &CleanupLog::findingId),
                          column("path", &CleanupLog::path),
                          column("action", &CleanupLog::action),
                          column("bytes", &CleanupLog::bytes),
                          column("ok", &CleanupLog::ok),
                          column("error", &CleanupLog::error),
                          column("via_helper", &CleanupLog::viaHelper),
                          column("at", &CleanupLog::at),
                          column("category", &CleanupLog::category)};
    }
};

} // namespace kestrova
