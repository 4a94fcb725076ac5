// The helper's privileged work: removal by manifest with its re-checks, the maintenance tasks
// and the removal of system launch items. Every operation answers; none throws.
#pragma once

#include "HelperProtocol.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrova {

// Who asked, as the socket's peer credentials tell it. Administrators work in the system roots;
// everyone else only below their own home, on items they own.
struct HelperCaller {
    uid_t uid = 0;
    bool admin = true;
    std::string home; // standardized; empty when the user has none

    static HelperCaller root() { return {}; }
};

// What the maintenance tasks start. Fixed in the program; tests point them at fixtures.
struct HelperTools {
    std::string resolvectl = "/usr/bin/resolvectl";
    std::string updatedb = "/usr/bin/updatedb";
    std::string runParts = "/usr/bin/run-parts";
    std::vector<std::string> cronFolders{"/etc/cron.daily", "/etc/cron.weekly", "/etc/cron.monthly"};
    std::string dropCaches = "/proc/sys/vm/drop_caches";
};

class HelperCore {
public:
    using Log = std::function<void(std::string_view)>;

    struct TaskAnswer {
        bool ok = false;
        std::string message;
        int64_t bytes = 0;
        bool operator==(const TaskAnswer&) const = default;
    };
    struct LaunchItemAnswer {
        bool ok = false;
        std::string message;
        bool operator==(const LaunchItemAnswer&) const = default;
    };

    static constexpr std::string_view protectedPath = protectedPathText;
    static constexpr std::string_view badPath = "bad path";
    static constexpr std::string_view parentUnreadable = "parent unreadable: ";
    static constexpr std::string_view missing = "missing";
    static constexpr std::string_view changedSinceScan = changedSinceScanText;
    static constexpr std::string_view isSymlink = "is a symlink";
    static constexpr std::string_view unknownTask = "unknown task";
    static constexpr std::string_view badVolume = "bad volume";
    static constexpr std::string_view badUid = "bad uid";
    static constexpr std::string_view notLaunchdPlist = "not a launchd plist";
    static constexpr std::string_view removed = "removed";
    static constexpr std::string_view notSupported = "Not supported on this system";

    // `allowAnyRoot` skips the path policy; the helper program always leaves it off.
    HelperCore(bool allowAnyRoot, Log log);
    // `extraRoots` are further allowed roots, only ever given by a test start of the helper.
    HelperCore(bool allowAnyRoot, Log log, HelperCaller caller, std::vector<std::string> extraRoots = {},
               HelperTools tools = {});

    // One result per entry, in order; one log line per entry.
    std::vector<RemoveResult> remove(const std::vector<ManifestEntry>& entries) const;
    TaskAnswer runTask(std::string_view task, std::string_view extra) const;
    LaunchItemAnswer removeLaunchItem(std::string_view plist) const;

private:
    RemoveResult removeOne(const ManifestEntry& entry) const;
    int removeTree(int parentFd, const char* name, int64_t& freed) const;
    bool permits(std::string_view path) const;
    bool ownsItem(uid_t owner) const { return caller_.admin || owner == caller_.uid; }
    TaskAnswer runKnownTask(HelperTask task, std::string_view extra) const;

    bool allowAnyRoot_;
    Log log_;
    HelperCaller caller_;
    std::vector<std::string> extraRoots_;
    HelperTools tools_;
};

} // namespace kestrova
