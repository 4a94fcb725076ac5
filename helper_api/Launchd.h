// Stands in for launchctl. Linux has no launchd, so unloading a launch item always fails; every
// caller already treats that result as advisory and goes on with the removal.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace kestrova::Launchd {

struct Result {
    bool ok = false;
    std::string output;
};

inline constexpr std::string_view daemonsFolder = "/Library/LaunchDaemons/";
inline constexpr std::string_view agentsFolder = "/Library/LaunchAgents/";

// The domain a job is booted out of: the system domain for daemons, a user's GUI domain else.
inline std::string domainTarget(std::string_view plistPath, std::string_view label, uid_t guiUser) {
    if (plistPath.starts_with(daemonsFolder))
        return "system/" + std::string(label);
    return "gui/" + std::to_string(guiUser) + "/" + std::string(label);
}

// `launchctl bootout <domainTarget> <plistPath>`.
inline Result bootout(std::string_view /*domainTarget*/, std::string_view /*plistPath*/) {
    return {false, "launchd is not available on this system"};
}

} // namespace kestrova::Launchd
