// The helper's privileged work: removal by manifest with its re-checks, the maintenance tasks
// and the removal of system launch items. Every operation answers; none throws.
#pragma once

#include "HelperPolicy.h"
#include "HelperProtocol.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrova {

// Who asked, as the socket's peer credentials tell it. Everyone may work below their own home, on
// what they could remove themselves; administrators also in the system roots and with the tasks,
// each time with polkit's consent for their process (root needs none).
struct HelperCaller {
    uid_t uid = 0;
    bool admin = true;         // root, or a member of the administrators' group
    std::string home;          // standardized; empty when the user has none that can be trusted
    std::vector<gid_t> groups; // every group of the user, for the rights on a parent folder
    pid_t pid = 0;             // the connecting process and its start time (clock ticks since boot),
    uint64_t startTime = 0;    // which is how polkit tells it from a later process with its pid

    static HelperCaller root() { return {}; }
};

// What the helper starts and keeps. Fixed in the program; tests point them at fixtures.
struct HelperTools {
    std::string resolvectl = "/usr/bin/resolvectl";
    std::string updatedb = "/usr/bin/updatedb";
    std::string runParts = "/usr/bin/run-parts";
    std::vector<std::string> cronFolders{"/etc/cron.daily", "/etc/cron.weekly", "/etc/cron.monthly"};
    std::string dropCaches = "/proc/sys/vm/drop_caches";
    std::string systemctl = "/usr/bin/systemctl";
    std::string pkcheck = "/usr/bin/pkcheck";
    double authorizationSeconds = helperAuthorizationSeconds;
    // The helper's own log folder: nobody has it removed, root included.
    std::string logFolder = "/var/log/wox-quorvanel";
};

class HelperCore {
public:
    using Log = std::function<void(std::string_view)>;

    // `partly`: a failure of which some part was done; the message says what.
    struct TaskAnswer {
        bool ok = false;
        std::string message;
        int64_t bytes = 0;
        bool partly = false;
        // Ended, with every process it started, because its caller stopped waiting for it.
        bool ended = false;
        bool operator==(const TaskAnswer&) const = default;
    };
    struct LaunchItemAnswer {
        bool ok = false;
        std::string message;
        bool partly = false;
        bool operator==(const LaunchItemAnswer&) const = default;
    };

    static constexpr std::string_view protectedPath = protectedPathText;
    static constexpr std::string_view administratorsOnly = HelperPolicy::administratorsOnlyText;
    static constexpr std::string_view administratorsOnlyTask = HelperPolicy::administratorsOnlyTaskText;
    static constexpr std::string_view badPath = badPathText;
    static constexpr std::string_view parentUnreadable = "parent unreadable: ";
    static constexpr std::string_view missing = "missing";
    static constexpr std::string_view changedSinceScan = changedSinceScanText;
    static constexpr std::string_view isSymlink = "is a symlink";
    static constexpr std::string_view unknownTask = "unknown task";
    static constexpr std::string_view badVolume = "bad volume";
    static constexpr std::string_view badUid = "bad uid";
    static constexpr std::string_view notStartupItem = "not an autostart entry or service unit";
    static constexpr std::string_view removed = "removed";
    static constexpr std::string_view notDisabled = "Couldn't disable the unit, so it was kept: ";
    // systemctl removed the unit's links and then failed (typically stopping it without a bus).
    static constexpr std::string_view notStopped = "Couldn't stop the unit, so it was kept, though its ";
    static constexpr std::string_view scriptsRan = "Maintenance scripts ran";
    static constexpr std::string_view noScriptFolders = "No maintenance script folder exists: ";
    static constexpr std::string_view notReached = "not reached: the request ran out of time";
    static constexpr std::string_view taskEnded =
        "The task was ended when the program stopped waiting for it";
    static constexpr std::string_view notSupported = "Not supported on this system";
    static constexpr std::string_view adminRefused = "Administrator authorization was refused.";
    static constexpr std::string_view adminUnavailable =
        "Administrator requests need polkit (pkcheck), which isn't available.";

    // The polkit actions of the administrators' requests, installed by the project's policy file.
    static constexpr std::string_view removeSystemItemsAction =
        "com.vellorquadin.quorvanel.helper.remove-system-items";
    static constexpr std::string_view removeLaunchItemAction =
        "com.vellorquadin.quorvanel.helper.remove-launch-item";
    static constexpr std::string_view runTaskAction = "com.vellorquadin.quorvanel.helper.run-task";

    // Refusals of a manifest logged one line each; the rest of them go into one summary line.
    static constexpr size_t refusalLinesPerRequest = 8;

    // `allowAnyRoot` skips the path policy; the helper program always leaves it off.
    HelperCore(bool allowAnyRoot, Log log);
    // `extraRoots` are further allowed roots, only ever given by a test start of the helper.
    HelperCore(bool allowAnyRoot, Log log, HelperCaller caller, std::vector<std::string> extraRoots = {},
               HelperTools tools = {});

    // Where the lines that record no removal go (refusals, a stop), which the helper may budget.
    // Until set they go to the log with everything else; what was removed or run always does.
    void setRefusalLog(Log refusals);

    // Answers true once the caller is gone; work for it stops there.
    using Gone = std::function<bool()>;

    // One result per entry, in order; one log line per entry, except that refusals past the first
    // few share one summary line. Stops early, with fewer results, once `gone` answers true; once
    // `timeUp` does, the entries not reached are answered with notReached. Both are asked before
    // every entry and every few steps of a tree's walk.
    std::vector<RemoveResult> remove(const std::vector<ManifestEntry>& entries, const Gone& gone = {},
                                     const Gone& timeUp = {}) const;
    // Both stop waiting for an administrator's consent once `gone` answers true; a task's tools
    // are then ended with everything they started.
    TaskAnswer runTask(std::string_view task, std::string_view extra, const Gone& gone = {}) const;
    LaunchItemAnswer removeLaunchItem(std::string_view path, const Gone& gone = {}) const;

private:
    // How a path may be removed: not at all, as the caller's own below its home, or as an
    // administrator's in the system roots.
    // `administratorsOnly`: what an administrator may have removed, asked by someone else.
    enum class Grant { refused, ownHome, administrator, administratorsOnly };
    enum class Consent { allowed, refused, unavailable };
    struct Request; // what one request learns once: the homes, polkit's answer

    // One entry's result with what the log says of it: how much went and what stayed.
    struct Removal {
        RemoveResult result;
        uint64_t removed = 0;
        uint64_t stayed = 0;
        std::vector<std::string> stayedNames;
        bool keptFolder = false;
        uint64_t kept = 0; // entries the caller asked to keep, left in place
    };

    std::vector<RemoveResult> removeAll(const std::vector<ManifestEntry>& entries, Request& request) const;
    Removal removeOne(const ManifestEntry& entry, Request& request) const;
    Grant grant(std::string_view path, Request& request) const;
    bool mayWriteIn(int parentFd) const;
    Consent consent(std::string_view action, const Gone& gone) const;
    static std::optional<std::string> refusalText(Consent answer);
    TaskAnswer runKnownTask(HelperTask task, std::string_view extra, const Gone& gone) const;
    TaskAnswer runMaintenanceScripts(const Gone& gone) const;
    TaskAnswer repairHomeOwnership() const;

    bool allowAnyRoot_;
    Log log_;
    Log refusals_;
    HelperCaller caller_;
    std::vector<std::string> extraRoots_;
    HelperTools tools_;
    std::string logFolder_;
};

} // namespace kestrova
