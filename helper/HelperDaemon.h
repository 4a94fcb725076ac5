// The helper process around the core: its options, the listening socket (handed over by systemd,
// or bound at a path for tests), the peer check and one serial worker per connection.
#pragma once

#include "HelperPolicy.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

struct HelperOptions {
    std::string socketPath;
    std::string logPath;
    std::string trustedClient;
    bool anyClient = false; // no program check at all: lets tests connect as several uids
    std::string pkcheck;
    std::string systemctl;
    // Where the maintenance scripts are looked for, in place of the system's cron folders.
    std::vector<std::string> cronFolders;
    // One deadline for idling, for a frame, for a reply, for polkit's answer and for a large request
    // holding memory another user waits for; 0: the defaults.
    double deadlineSeconds = 0;
    std::string adminGroup = std::string(HelperPolicy::administratorsGroup);
    std::vector<std::string> testRoots;

    // Connections at once: in all, of one uid (root aside), and how many of all only root and
    // administrators may take, so no crowd of ordinary callers locks them out.
    static constexpr unsigned maxConnections = 64;
    static constexpr unsigned maxConnectionsPerUid = 4;
    static constexpr unsigned reservedForAdministrators = 8;
    // A connection that sends nothing between requests for helperIdleSeconds is closed, as is one
    // whose frame takes longer than this to arrive, or that leaves a reply unread this long.
    static constexpr double frameSeconds = 10;
    static constexpr double replySeconds = 10;
    // How long a large request may go on holding its share of memory while another user's waits.
    static constexpr double leaseSeconds = 30;

    // Options that bend the helper's rules for a test run. They are refused when the process runs
    // as root, so a production start (always root, and the unit passes none of them) can never
    // have them.
    bool testOnly() const;
};

struct ParsedOptions {
    std::optional<HelperOptions> options;
    std::string error;
};

// `realUid` and `effectiveUid` are the process's own; passed in so the refusal can be tested.
ParsedOptions parseHelperOptions(const std::vector<std::string>& arguments, unsigned realUid,
                                 unsigned effectiveUid);

// Serves until the process is stopped. Returns the exit status when it cannot start.
int runHelperDaemon(const HelperOptions& options);

} // namespace kestrova
