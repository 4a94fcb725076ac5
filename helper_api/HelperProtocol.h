// What crosses between the main program and the privileged helper: the service name, the
// protocol version, the records of removal by manifest and the names of the maintenance tasks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

inline constexpr std::string_view helperMachServiceName = "com.vellorquadin.quorvanel.helper";
inline constexpr std::string_view helperProtocolVersion = "1";

// Where the helper listens when systemd starts it; tests start their own helper elsewhere.
inline constexpr std::string_view helperSocketPath = "/run/kestrova/helper.sock";
// The largest frame either side accepts. A manifest of a hundred thousand entries fits easily;
// anything larger is treated as hostile and ends the connection.
inline constexpr uint32_t helperMaxFrameBytes = 16u * 1024u * 1024u;
// The most entries one removal request may carry; a longer manifest is refused whole, before
// anything is removed. The client splits longer lists.
inline constexpr size_t helperMaxManifestEntries = 100000;
// The helper closes a connection that sends nothing for this long between requests. The client
// makes a new connection rather than reuse one idle for half of it, so the two never cross.
inline constexpr int helperIdleSeconds = 60;
// How long the helper waits for an administrator to answer polkit's password dialog, about as long
// as the dialog itself stays up. A call that may need that consent waits this long on the client
// side on top of the time its work takes, or it would report a failure for an action that then runs.
inline constexpr int helperAuthorizationSeconds = 5 * 60;
// The most paths one manifest entry may ask to keep; more is refused as a bad path.
inline constexpr size_t helperMaxKeptPaths = 4096;
// The longest error text a RemoveResult carries; the bound of a removal's reply relies on it.
inline constexpr size_t helperMaxErrorBytes = 96;

// One path the main program asks the helper to remove, with what the scan saw of it.
struct ManifestEntry {
    std::string path;
    std::optional<int64_t> inode;
    int64_t size = 0;            // carried for the record; the helper does not test it
    std::optional<double> mtime; // seconds since 1970, may carry a fraction
    // The folder itself stays and only what is in it goes. Sent only when true, so a request
    // without it means what it always did: the item goes whole.
    bool keepFolder = false;
    // Paths below the item that stay, with the folders leading to them (what the user keeps on
    // the ignore list). Sent only when there are some, so a request without it means what it
    // always did. The helper ships in the program's own package, so both sides know the key.
    std::vector<std::string> keep = {};

    bool operator==(const ManifestEntry&) const = default;
};

// The helper's answer for one entry, in the order of the manifest.
struct RemoveResult {
    std::string path;
    bool ok = false;
    int64_t bytes = 0;
    std::optional<std::string> error;
    // Entries (files, links and folders) that went although the item as a whole did not: present
    // only when it was partly removed. `bytes` then counts only what is gone.
    std::optional<int64_t> removed = std::nullopt;

    bool operator==(const RemoveResult&) const = default;
};

// The helper's reasons for refusing an entry. The main program records the same texts when it
// skips an item itself, so a skipped row reads the same whoever did the check.
inline constexpr const char* protectedPathText = "protected path";
inline constexpr const char* changedSinceScanText = "changed since scan";
// A path the wire cannot carry unchanged (not UTF-8), refused by both sides.
inline constexpr const char* badPathText = "bad path";

enum class HelperTask {
    flushDNS,
    reindexFileSearch,
    thinSnapshots,
    freeRAM,
    repairPermissions,
    periodicScripts,
    purgeable
};

inline constexpr std::array<std::string_view, 7> helperTaskNames{
    "flush_dns",          "reindex_spotlight", "thin_snapshots", "free_ram",
    "repair_permissions", "periodic_scripts",  "purgeable"};

inline constexpr std::array<HelperTask, 7> allHelperTasks{
    HelperTask::flushDNS, HelperTask::reindexFileSearch, HelperTask::thinSnapshots,
    HelperTask::freeRAM,  HelperTask::repairPermissions, HelperTask::periodicScripts,
    HelperTask::purgeable};

constexpr std::string_view wireName(HelperTask task) {
    return helperTaskNames[static_cast<size_t>(task)];
}

// Exactly one of the seven names, compared whole and case-sensitively.
constexpr std::optional<HelperTask> helperTask(std::string_view name) {
    for (size_t i = 0; i < helperTaskNames.size(); ++i)
        if (helperTaskNames[i] == name)
            return static_cast<HelperTask>(i);
    return std::nullopt;
}

} // namespace kestrova
