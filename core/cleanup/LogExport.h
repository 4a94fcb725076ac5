// The plain-text log a completed removal run leaves in the user's log folder, one file per run,
// whose path is then recorded in the run's row.
#pragma once

#include "models/CleanupLog.h"
#include "models/CleanupRun.h"

#include <filesystem>
#include <span>
#include <string>

namespace kestrova {

class AppDatabase;

class LogExport {
public:
    static constexpr const char* productName = "Wox Quorvanel";

    // $XDG_STATE_HOME/Wox Quorvanel.
    static std::filesystem::path folder();

    // Writes the run's file into `folder` (created when missing) and records its path in the run.
    // A file of another run with the same name is kept: this one gets the next free suffix.
    // Throws AppDatabase::DiskFull where the disk has no room for the file; a file written whose
    // path could not be recorded is taken away again.
    static std::filesystem::path write(AppDatabase& db, const std::string& runId,
                                       const std::filesystem::path& folder);

    // "2025-03-14T09-26-53Z-clean" (without ".log").
    static std::string baseName(const CleanupRun& run);
    static std::string text(const CleanupRun& run, std::span<const CleanupLog> rows);
};

} // namespace kestrova
