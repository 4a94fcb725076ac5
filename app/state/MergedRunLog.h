// The record a merged run (the one run that stands for a user's action) owes the disk after its
// parts: its parts' rows moved under it and its run-log file. Until the file is written the run's
// log path still holds its parts' ids (RunMerge), so a run whose file the disk had no room for is
// known from the database alone, by this program later or by the next start. Its file is written
// once its parts' rows are all stored (none waits in a journal), with the name and the content it
// would have had on time.
#pragma once

#include "models/CleanupRun.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {
class AppDatabase;
class Connection;
} // namespace kestrova

namespace kestrova::app {

class MergedRunLog {
public:
    // How many of the run's items have no row yet, their parts' journals holding them until the
    // disk has room; 0 when no part left a journal.
    static int64_t rowsWaiting(AppDatabase& db, const CleanupRun& run, const std::vector<std::string>& parts);

    // Moves the rows its parts stored under the run and writes its file into `folder`; returns the
    // file. Throws as LogExport::write does; `noRoom` tells a refusal for room.
    static std::filesystem::path write(AppDatabase& db, const std::string& runId,
                                       const std::vector<std::string>& parts, const std::filesystem::path& folder);

    // Moves the rows its parts stored under the run, in the caller's write.
    static void moveRows(Connection& connection, const std::string& runId, const std::vector<std::string>& parts);

    // The merged runs whose file is not written yet, oldest first.
    static std::vector<CleanupRun> waiting(AppDatabase& db);

    // Writes the file of every merged run that waits for one and whose rows are all stored.
    // Returns how many still wait: for their rows, or for room on the disk.
    static int64_t writeWaiting(AppDatabase& db, const std::filesystem::path& folder);

    // Whether a failed write was refused for want of room (or of the user's quota), which room
    // made later mends.
    static bool noRoom(const std::exception& error);
};

} // namespace kestrova::app
