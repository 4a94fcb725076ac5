// Stands in for launchctl. Linux has no launchd, so unloading a launch item always fails; every
// caller already treats that result as advisory and goes on with the removal.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::Launchd {

struct Result {
    bool ok = false;
    std::string output;
};

// `launchctl bootout <domainTarget> <plistPath>`.
inline Result bootout(std::string_view /*domainTarget*/, std::string_view /*plistPath*/) {
    return {false, "launchd is not available on this system"};
}

} // namespace kestrova::Launchd
