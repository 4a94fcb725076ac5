// What a removal run cut short (the program killed, the machine down, its disk full) leaves
// behind, set right at the next start: the rows its journal holds that the database never took are
// stored, and its run row gets the counts of its rows, "interrupted" when the run had not ended;
// an item caught in a private removal folder is either finished, when it is the item the run
// checked, or put back under its name; a kept folder the run was emptying, a folder it was deleting
// where it lies and an application's file an uninstall was moving are measured again and logged
// with what went (what stays of a removed application is left over). An item the run had taken that is gone
// without a row is recorded as removed only where that can be shown: its Trash entry names it, or the run's
// journal says the run was at it. One on a file system no longer mounted stays listed; one gone otherwise is
// logged as not found. A run it finds cut short gets its run-log file as a run that ended does.
#pragma once

#include "cleanup/LogExport.h"
#include "models/CleanupRun.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrova {

class AppDatabase;

class RunRecovery {
public:
    // The detail of the row of an item the run removed without recording it: it is in the Trash,
    // or the run was at it when it ended.
    static constexpr const char* foundGoneText = "Found gone after the run was interrupted";
    // The detail of the row of an item the run had taken that is gone with nothing to show the run
    // removed it (deleted by hand, say).
    static constexpr const char* notFoundText = "Not found after the run was interrupted";
    // The detail of the row of a folder the run was emptying or deleting in place when it ended.
    static constexpr const char* partlyEmptiedText = "Partly removed before the run was interrupted";

    struct Result {
        std::vector<std::string> interrupted;   // ids of the runs set right
        int64_t finished = 0;                   // items deleted from a private removal folder
        int64_t putBack = 0;                    // items renamed back under their names
        int64_t foundGone = 0;                  // unrecorded removals recorded
        int64_t journaled = 0;                  // rows stored from the runs' journals
        int64_t notFound = 0;                   // items gone that no run can be shown to have removed
        int64_t partlyEmptied = 0;              // kept folders measured again
        int64_t orphanRecords = 0;              // Trash records left without their entry, cleared
        std::vector<std::string> setAside = {}; // journals with lines left out, moved out of the way
        std::vector<std::string> failures = {}; // why a run could not be set right (its journal stays)
        bool stopped = false;                   // a stop request ended it before every run was set right
        bool unfinished = false;                // its time ran out first: the rest is set right later
        bool operator==(const Result&) const = default;
    };

    // Sets right every run whose process is gone, and every run that ended with rows its database
    // did not take; runs of a process still running (another window of the program) are left
    // alone. A run that cannot be set right keeps its journal and is named in `failures`; the
    // others go on. Every interrupted run still without a run-log file (one an older version set
    // right, or one whose file the disk had no room for) gets one in `logFolder`. Throws only when
    // the runs cannot be read at all.
    // `stop` (the program ending) stops the finishing of an item between two of its files: the run
    // at it and those after it are left as they are, the rest of the item in its private folder,
    // for the next start to set right as if this one had been killed there (`stopped`).
    // Past `until`, it leaves the runs not yet set right, and the rest of one whose rows it is
    // storing, for a later call (`unfinished`): a start on a disk another program keeps full opens
    // the window within seconds and sets right the rest alongside.
    // How `until` is kept: a call alongside stores a first batch of rows at least, however long
    // reading the runs took (so that a run too long to read within the time is stored all the
    // same); a start keeps to its time wherever it is (`Keep::time`), reading included, as long as
    // it has changed nothing on disk yet, and leaves the whole for the calls alongside.
    enum class Keep { firstBatch, time };
    static Result afterCrash(AppDatabase& db, const std::filesystem::path& logFolder = LogExport::folder(),
                             std::stop_token stop = {},
                             std::optional<std::chrono::steady_clock::time_point> until = std::nullopt,
                             Keep keep = Keep::firstBatch);

    // Writes the run-log file of every interrupted run that has none; returns how many it wrote.
    // A file that cannot be written is tried again at the next start.
    static int64_t writeMissingLogs(AppDatabase& db, const std::filesystem::path& logFolder);

    // Whether the process named by a run's `owner` has ended; a run without one was written by a
    // version that did not record it, and no process of that version can be running now.
    static bool ownerGone(const std::optional<std::string>& owner);
};

} // namespace kestrova
