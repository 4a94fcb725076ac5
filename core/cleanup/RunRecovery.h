// What a removal run cut short (the program killed, the machine down) leaves behind, set right at
// the next start: its run row, still "running", becomes "interrupted" with the counts of the log
// rows it wrote; an item caught in a private removal folder is either finished, when it is the
// item the run checked, or put back under its name; and an item the run had taken whose removal
// went unrecorded (it died before storing its last batch) is recorded as removed by it.
#pragma once

#include "models/CleanupRun.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class AppDatabase;

class RunRecovery {
public:
    // The detail of the row of an item found gone that the run had not recorded.
    static constexpr const char* foundGoneText = "Found gone after the run was interrupted";

    struct Result {
        std::vector<std::string> interrupted; // ids of the runs marked
        int64_t finished = 0;                 // items deleted from a private removal folder
        int64_t putBack = 0;                  // items renamed back under their names
        int64_t foundGone = 0;                // unrecorded removals recorded
        bool operator==(const Result&) const = default;
    };

    // Marks every run whose process is gone and finishes what it left. Runs of a process still
    // running (another window of the program) are left alone. Throws the database's error.
    static Result afterCrash(AppDatabase& db);

    // Whether the process named by a run's `owner` has ended; a run without one was written by a
    // version that did not record it, and no process of that version can be running now.
    static bool ownerGone(const std::optional<std::string>& owner);
};

} // namespace kestrova
