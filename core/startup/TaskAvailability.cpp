/*
 * Finds out once what the machine has and then answers from that snapshot which tasks to list or
 * lock. probe() does all the reading, of /proc, the database paths and the profile folders, and
 * offer() only looks at the stored fields. A change on the machine therefore shows only after
 * another probe().
 */
#include "startup/TaskAvailability.h"

#include "platform/FileInfo.h"
#include "files/DirectoryWalker.h"

#include <fstream>

namespace kestrova {
namespace {

// The kernel keeps 15 characters of a process name: "systemd-resolved" reads "systemd-resolve".
constexpr std::string_view resolvedName = "systemd-resolve";

bool processRuns(std::string_view name) {
    for (const auto& entry : DirectoryWalker::entryNames("/proc").value_or(std::vector<std::string>())) {
        // Only the all-digit names in /proc are processes. One that ends between the listing and
        // the read gives no line and is passed over.
        if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm("/proc/" + entry + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return true;
    }
    return false;
}

} // namespace

// An unlisted task has no reason attached, while a locked one stays listed and says why.
// "flush_dns" with the resolver running falls through to the default, as does a key not named
// here: listed and free to run.
TaskAvailability::Offer TaskAvailability::offer(std::string_view key) const {
    if (key == "thin_snapshots" || key == "purgeable")
        return {false, std::nullopt};
    if (key == "reindex_spotlight")
        return {locateDatabase, std::nullopt};
    if (key == "speed_up_mail")
        return {!thunderbirdProfiles.empty(), std::nullopt};
    if (key == "flush_dns" && !resolvedRunning)
        return {true, std::string(resolvedNotRunningText)};
    return {};
}

// Built at the first call and kept for the life of the process, so the returned reference stays
// valid.
const std::vector<std::string>& TaskAvailability::locateDatabases() {
    static const std::vector<std::string> paths{"/var/lib/plocate/plocate.db", "/var/lib/mlocate/mlocate.db",
                                                "/var/cache/locate/locatedb"};
    return paths;
}

std::vector<std::string> TaskAvailability::thunderbirdProfilesOf(const std::string& home) {
    std::vector<std::string> profiles;
    const std::string root = home + "/.thunderbird";
    // A home without the folder gives an empty list, which makes offer() leave the mail task out.
    for (const auto& name : DirectoryWalker::entryNames(root).value_or(std::vector<std::string>())) {
        const std::string folder = root + "/" + name;
        if (FileInfo::exists(folder + "/prefs.js"))
            profiles.push_back(folder);
    }
    return profiles;
}

TaskAvailability TaskAvailability::probe(const std::string& home) {
    TaskAvailability availability;
    availability.resolvedRunning = processRuns(resolvedName);
    for (const auto& path : locateDatabases())
        availability.locateDatabase = availability.locateDatabase || FileInfo::exists(path);
    availability.thunderbirdProfiles = thunderbirdProfilesOf(home);
    return availability;
}

} // namespace kestrova
