// The helper process around the core: its options, the listening socket (handed over by systemd,
// or bound at a path for tests), the peer check and one serial worker per connection.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

struct HelperOptions {
    std::string socketPath;
    std::string logPath;
    std::string trustedClient;
    std::string adminGroup = "sudo";
    std::vector<std::string> testRoots;

    static constexpr unsigned maxConnections = 64;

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
