// Carries out a Performance run: stops and removes the startup items the user ticked (the
// user's own itself, the administrator's through the privileged helper) and runs the ticked
// maintenance tasks. Each call claims its findings, records its run and writes one log row per
// item.
#pragma once

#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "models/ScanSession.h"
#include "platform/Trash.h"
#include "startup/PerformanceScanner.h"
#include "removal/CleanProgressEvent.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrova {

class AppDatabase;
class HelperClient;
class RemovalTarget;

class PerformanceService {
public:
    using Progress = std::function<void(const CleanProgressEvent&)>;

    // What the service touches outside the database; tests bring their own folders and tools.
    struct Environment {
        std::string home;
        uid_t uid = 0;
        // The folders startup items may be removed from, with whose they are.
        std::vector<PerformanceScanner::LaunchFolder> launchFolders;
        std::string pgrep = "/usr/bin/pgrep";
        // Disables and stops the user's own unit before its file goes (nothing for an autostart
        // entry); its outcome is not looked at.
        std::function<void(const std::string& path)> disableUserUnit;
        Trash trash;
    };

    static constexpr const char* needsHelperTaskText = "This task needs the privileged helper";
    // Said after the helper's error when it was asked and never answered.
    static constexpr const char* mayHaveRunText = "; the task may have run in part";
    // Said after the time-out's text: the helper ends a task, with everything it started, once the
    // program stops waiting for it, so nothing of it goes on unrecorded.
    static constexpr const char* endedText =
        "; the task was ended when the program stopped waiting, and may have run in part";
    static constexpr const char* mayHaveDisabledText = "; the item may have been disabled";
    static constexpr const char* quitMailText = "Quit Thunderbird first, then run this task.";
    static constexpr const char* mailRebuildText = "Thunderbird will rebuild its search index on next start";
    static constexpr const char* noMailIndexText = "No Thunderbird search index found";
    static constexpr const char* speedUpMailKey = "speed_up_mail";
    // The index file in each Thunderbird profile; its journal companions share the prefix.
    static constexpr std::string_view mailIndexName = "global-messages-db.sqlite";

    struct TaskResult {
        bool ok = false;
        std::string message;
        int64_t bytes = 0;
        // A failure of which some part was done (some scripts ran).
        bool partly = false;
    };

    // The real user's home, uid, launch folders, tools and Trash.
    static Environment systemEnvironment();
    // The task keys runLocally() carries out itself.
    static const std::set<std::string>& localTaskKeys();

    // `helper` is null unless the helper is registered and enabled. It is shared because a run may
    // outlive the screen that started it.
    PerformanceService(std::shared_ptr<AppDatabase> db, std::shared_ptr<HelperClient> helper);
    PerformanceService(std::shared_ptr<AppDatabase> db, std::shared_ptr<HelperClient> helper,
                       Environment environment);

    // Stops and removes the selected, unlocked startup items of the categories. Every claimed item
    // is handled even after a stop (the run ends done or partial); each is re-checked first and
    // left "skipped" when it is no longer the file the scan listed. Throws when the findings
    // cannot be read, the run cannot be recorded (Cancelled after an early stop) or stored.
    CleanupRun remove(std::stop_token stop, const ScanSession& session,
                      std::span<const FindingCategory> categories, const Progress& progress);

    // Runs the selected, unlocked maintenance tasks one after another; each task's result is
    // stored on its task row and its finding unticked before the next starts. A stop ends the run
    // cancelled before the next task; a task already running finishes and is recorded.
    CleanupRun runTasks(std::stop_token stop, const ScanSession& session, const Progress& progress);

    // The tasks the program does itself: rebuilding Thunderbird's search index by moving the index
    // of each profile to the Trash while Thunderbird is not running.
    static TaskResult runLocally(std::string_view key);
    static TaskResult runLocally(std::string_view key, const Environment& environment);

    // What became of one administrator's item: the log row's action, and why when it stayed.
    struct ItemOutcome {
        const char* action = nullptr;
        bool ok = false;
        std::optional<std::string> error;
        // The helper answered for the item, whatever it answered.
        bool viaHelper = false;
    };

    // Removes one administrator's startup item (a finding that needs the helper) through the
    // helper, once it is re-checked as the file the scan listed in one of the launch folders.
    // Skipped without the helper or when the re-check refuses it; never throws. Protection's
    // suspicious items in those folders go this way too.
    ItemOutcome removeSystemItem(const Finding& finding) const;

private:
    // Empty when the item may be removed; else the reason it is skipped.
    std::string recheck(const Finding& finding, const RemovalTarget& target) const;

    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<HelperClient> helper_;
    Environment environment_;
};

} // namespace kestrova
