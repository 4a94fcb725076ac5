// Which maintenance tasks this machine can offer, and which of them cannot run right now: the DNS
// cache exists only while systemd-resolved runs, the file search index only where a locate
// database was built, Thunderbird's search index only where a profile exists. Snapshots and
// purgeable space have no counterpart here and are never offered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct TaskAvailability {
    bool resolvedRunning = false;
    bool locateDatabase = false;
    // The Thunderbird profile folders below the home, in listing order.
    std::vector<std::string> thunderbirdProfiles;

    static constexpr const char* resolvedNotRunningText =
        "systemd-resolved isn't running, so this system keeps no DNS cache to flush.";

    struct Offer {
        bool listed = true;
        // Why the task cannot run on this system now; nothing when it can.
        std::optional<std::string> lockReason;
    };
    Offer offer(std::string_view key) const;

    // Reads this machine: its processes, its locate databases and `home`'s Thunderbird profiles.
    static TaskAvailability probe(const std::string& home);
    // The folders of ~/.thunderbird that hold a profile (a prefs.js of their own).
    static std::vector<std::string> thunderbirdProfilesOf(const std::string& home);
    // Where updatedb keeps its database (plocate, mlocate, findutils).
    static const std::vector<std::string>& locateDatabases();
};

} // namespace kestrova
