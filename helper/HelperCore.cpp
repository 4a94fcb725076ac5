#include "HelperCore.h"
#include "HelperLog.h"
#include "HelperPolicy.h"
#include "HomeOwnership.h"
#include "SystemdUnits.h"
#include "PolkitCheck.h"
#include "SafePath.h"
#include "StartupItemFile.h"
#include "UniqueFd.h"
#include "ToolRunner.h"
#include "TreeRemoval.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace kestrova {
namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// The first line of a tool's words, as one line of a message can carry it.
std::string firstLine(std::string_view output) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto start = output.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    output = output.substr(start);
    output = output.substr(0, std::min(output.find('\n'), size_t{240}));
    return std::string(output.substr(0, output.find_last_not_of(blanks) + 1));
}

// What `run-parts --verbose` says of one folder: the scripts it started, in order; its own
// complaints about them (an exit status, a signal) or the folder; and any other words, which
// are the scripts' own.
struct RunPartsReport {
    std::vector<std::string> started;
    std::vector<std::string> complaints;
    std::string rest;

    static RunPartsReport read(std::string_view output) {
        constexpr std::string_view prefix = "run-parts: ";
        constexpr std::string_view executing = "run-parts: executing ";
        RunPartsReport report;
        while (!output.empty()) {
            const auto end = std::min(output.find('\n'), output.size());
            std::string_view line = output.substr(0, end);
            output.remove_prefix(std::min(end + 1, output.size()));
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            if (line.starts_with(executing))
                report.started.emplace_back(line.substr(executing.size()));
            else if (line.starts_with(prefix))
                report.complaints.emplace_back(line);
            else if (!line.empty() && report.rest.empty())
                report.rest = std::string(line);
        }
        return report;
    }

    // run-parts names a script that failed first thing in its complaint.
    bool failed(const std::string& script) const {
        const std::string head = "run-parts: " + script + " ";
        return std::any_of(complaints.begin(), complaints.end(),
                           [&head](const std::string& complaint) { return complaint.starts_with(head); });
    }
};

// Beyond this, the scripts that ran are counted rather than named in a task's message.
constexpr size_t maxScriptNamesBytes = 300;

// The lines systemctl writes for what it did ("Removed \"/etc/…/x.service\".", "Created symlink
// …"); anything else it says is its complaint.
bool isSystemctlReport(std::string_view line) {
    return line.starts_with("Removed ") || line.starts_with("Created symlink ");
}

int64_t allocatedBytes(const struct stat& st) {
    return static_cast<int64_t>(st.st_blocks) * 512;
}

// Every home folder in the password database, standardized. Its iteration state is
// process-wide, hence the lock.
std::unordered_set<std::string> allHomes() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::unordered_set<std::string> homes;
    setpwent();
    while (passwd* entry = getpwent()) {
        if (entry->pw_dir)
            homes.insert(HelperPolicy::standardize(entry->pw_dir));
    }
    endpwent();
    return homes;
}

// An error text as a result may carry it: plain characters (so a reply's bound holds) and at
// most helperMaxErrorBytes long.
std::string boundedError(std::string text) {
    for (char& c : text)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    if (text.size() > helperMaxErrorBytes)
        text.resize(helperMaxErrorBytes);
    return text;
}

// An optional leading sign, then decimal digits only, within the signed 64-bit range.
std::optional<int64_t> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1))
        return std::nullopt;
    for (size_t i = text.front() == '-' ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Whether a file's modification time is the one a scan recorded, compared at the precision both
// sides have. The recorded time is a double: a whole number came from a scan that kept seconds, a
// multiple of a millisecond or a microsecond from one that kept those, and the file's time is cut
// to the same unit (scans truncate). Anything finer is compared to the nanosecond, within what the
// double itself can hold at that size. Seconds and the part of a second are compared apart, so no
// time a file system can hold overflows on the way.
bool sameModificationTime(const timespec& file, double seen) {
    constexpr int64_t second = 1000000000;
    // Some thirty million years either way: past any file's time, and far from overflowing.
    if (!std::isfinite(seen) || !(std::fabs(seen) < 1e15))
        return false;
    const double whole = std::floor(seen);
    const double fraction = (seen - whole) * 1e9; // exact subtraction; nanoseconds past the second
    const double spacing = std::nextafter(std::fabs(seen), INFINITY) - std::fabs(seen);
    const double tolerance = std::max(1.0, std::ceil(spacing * 1e9));
    const auto seenSeconds = static_cast<int64_t>(whole);
    const auto fileSeconds = static_cast<int64_t>(file.tv_sec);
    for (int64_t unit : {second, int64_t{1000000}, int64_t{1000}}) {
        const double units = std::round(fraction / static_cast<double>(unit));
        if (std::fabs(fraction - units * static_cast<double>(unit)) > tolerance)
            continue;
        // A fraction that rounds up to a whole second belongs to the next one.
        int64_t recordedSeconds = seenSeconds;
        auto recordedUnits = static_cast<int64_t>(units);
        if (recordedUnits * unit >= second) {
            ++recordedSeconds;
            recordedUnits = 0;
        }
        return fileSeconds == recordedSeconds && file.tv_nsec / unit == recordedUnits;
    }
    const int64_t secondsApart = fileSeconds - seenSeconds;
    if (secondsApart < -1 || secondsApart > 1)
        return false;
    const double apart = static_cast<double>(secondsApart * second + file.tv_nsec) - fraction;
    return std::fabs(apart) <= tolerance;
}

} // namespace

HelperCore::HelperCore(bool allowAnyRoot, Log log)
    : HelperCore(allowAnyRoot, std::move(log), HelperCaller::root()) {}

HelperCore::HelperCore(bool allowAnyRoot, Log log, HelperCaller caller, std::vector<std::string> extraRoots,
                       HelperTools tools)
    : allowAnyRoot_(allowAnyRoot), log_(std::move(log)), caller_(std::move(caller)),
      extraRoots_(std::move(extraRoots)), tools_(std::move(tools)) {
    refusals_ = log_;
    for (auto& root : extraRoots_)
        root = HelperPolicy::standardize(root);
    if (!tools_.logFolder.empty())
        logFolder_ = HelperPolicy::standardize(tools_.logFolder);
}

struct HelperCore::Request {
    std::optional<std::unordered_set<std::string>> homes;
    std::optional<Consent> consent;
    Gone gone;
    Gone timeUp;

    bool isAnyHome(const std::string& standardized) {
        if (!homes)
            homes = allHomes();
        return homes->contains(standardized);
    }
};

// The system's text tests plus who is asking: nothing under a deny prefix or in the helper's own
// log folder, never a root or a home itself, everyone below their own home, administrators below
// the allowed roots.
HelperCore::Grant HelperCore::grant(std::string_view path, Request& request) const {
    if (HelperPolicy::hasBadShape(path))
        return Grant::refused;
    const std::string standardized = HelperPolicy::standardize(path);
    if (standardized == "/" || HelperPolicy::isUnderDenyPrefix(standardized))
        return Grant::refused;
    if (!logFolder_.empty() && HelperPolicy::isAtOrUnder(standardized, logFolder_))
        return Grant::refused;
    for (auto root : HelperPolicy::allowedRoots)
        if (standardized == root)
            return Grant::refused;
    for (const auto& root : extraRoots_)
        if (standardized == root)
            return Grant::refused;
    if (standardized == caller_.home || request.isAnyHome(standardized))
        return Grant::refused;
    // A home of "/" would put the whole system below it.
    if (!caller_.home.empty() && caller_.home != "/" &&
        HelperPolicy::isStrictlyUnder(standardized, caller_.home))
        return Grant::ownHome;
    const Grant administrator = caller_.admin ? Grant::administrator : Grant::administratorsOnly;
    if (!HelperPolicy::isDenied(standardized))
        return administrator;
    for (const auto& root : extraRoots_)
        if (HelperPolicy::isStrictlyUnder(standardized, root))
            return administrator;
    return Grant::refused;
}

// Whether the caller could unlink an entry of this folder itself: write and search rights through
// its owner, group or other bits, as the kernel would decide (ACLs aside).
bool HelperCore::mayWriteIn(int parentFd) const {
    if (caller_.uid == 0)
        return true;
    struct stat st {};
    if (::fstat(parentFd, &st) != 0)
        return false;
    mode_t needed;
    if (st.st_uid == caller_.uid)
        needed = S_IWUSR | S_IXUSR;
    else if (std::find(caller_.groups.begin(), caller_.groups.end(), st.st_gid) != caller_.groups.end())
        needed = S_IWGRP | S_IXGRP;
    else
        needed = S_IWOTH | S_IXOTH;
    return (st.st_mode & needed) == needed;
}

HelperCore::Consent HelperCore::consent(std::string_view action, const Gone& gone) const {
    if (caller_.uid == 0)
        return Consent::allowed;
    if (!caller_.admin)
        return Consent::refused;
    switch (PolkitCheck(tools_.pkcheck, tools_.authorizationSeconds)
                .check(action, caller_.pid, caller_.startTime, caller_.uid, gone)) {
    case PolkitCheck::Answer::allowed:
        return Consent::allowed;
    case PolkitCheck::Answer::refused:
        return Consent::refused;
    case PolkitCheck::Answer::unavailable:
        break;
    }
    return Consent::unavailable;
}

std::optional<std::string> HelperCore::refusalText(Consent answer) {
    switch (answer) {
    case Consent::allowed:
        return std::nullopt;
    case Consent::refused:
        return std::string(adminRefused);
    case Consent::unavailable:
        break;
    }
    return std::string(adminUnavailable);
}

std::vector<RemoveResult> HelperCore::remove(const std::vector<ManifestEntry>& entries, const Gone& gone,
                                             const Gone& timeUp) const {
    Request request;
    request.gone = gone;
    request.timeUp = timeUp;
    return removeAll(entries, request);
}

namespace {

// "remove "path" → partly removed: 12 entries, 4096 B; 2 stayed (Operation not permitted): "a", "b/c""
std::string partlyRemovedText(const RemoveResult& result, uint64_t removed, uint64_t stayed,
                              const std::vector<std::string>& names) {
    std::string text = "partly removed: " + std::to_string(removed) + " entries, " +
                       std::to_string(result.bytes) + " B; " + std::to_string(stayed) + " stayed (" +
                       result.error.value_or("") + ")";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? ": " : ", ") + HelperLog::quote(names[i]);
    if (stayed > names.size())
        text += ", \u2026";
    return text;
}

} // namespace

std::vector<RemoveResult> HelperCore::removeAll(const std::vector<ManifestEntry>& entries,
                                                Request& request) const {
    std::vector<RemoveResult> results;
    results.reserve(entries.size());
    size_t refusalsLogged = 0;
    size_t refusalsHeld = 0;
    std::map<std::string, size_t> heldReasons;
    auto stopped = [&](std::string_view why) {
        refusals_("remove stopped after " + std::to_string(results.size()) + " of " +
                  std::to_string(entries.size()) + " entries: " + std::string(why));
    };
    for (const auto& entry : entries) {
        // Asked before every entry: a caller that hung up costs at most the entry under way.
        if (request.gone && request.gone()) {
            stopped("the caller is gone");
            break;
        }
        if (request.timeUp && request.timeUp()) {
            // The caller is still there and is owed an answer for every entry.
            stopped("its time is up");
            for (size_t i = results.size(); i < entries.size(); ++i)
                results.push_back(
                    RemoveResult{entries[i].path, false, 0, std::string(notReached), std::nullopt});
            break;
        }
        Removal removal = removeOne(entry, request);
        RemoveResult& result = removal.result;
        if (result.error)
            result.error = boundedError(std::move(*result.error));
        if (!result.ok && removal.removed > 0)
            result.removed = static_cast<int64_t>(removal.removed);
        // Decided by what went: whatever was removed is always written, with what stayed; an entry
        // of which nothing went is a refusal, and a flood of those must not flood the log.
        const std::string head = "remove " + HelperLog::quote(entry.path) + " \u2192 ";
        if (result.ok) {
            log_(head + "ok " + std::to_string(result.bytes) + " B" +
                 (removal.keptFolder ? ", folder kept" : "") +
                 (removal.kept > 0 ? ", " + std::to_string(removal.kept) + " kept as asked" : ""));
        } else if (removal.removed > 0) {
            log_(head + partlyRemovedText(result, removal.removed, removal.stayed, removal.stayedNames));
        } else if (refusalsLogged < refusalLinesPerRequest) {
            ++refusalsLogged;
            refusals_(head + "refused: " + result.error.value_or(""));
        } else {
            ++refusalsHeld;
            ++heldReasons[result.error.value_or("")];
        }
        results.push_back(std::move(result));
    }
    if (refusalsHeld > 0) {
        std::string reasons;
        for (const auto& [reason, count] : heldReasons)
            reasons += (reasons.empty() ? "" : ", ") + reason + " " + std::to_string(count);
        refusals_("remove refused " + std::to_string(refusalsHeld) + " more entries: " + reasons);
    }
    return results;
}

HelperCore::Removal HelperCore::removeOne(const ManifestEntry& entry, Request& request) const {
    Removal removal;
    RemoveResult& result = removal.result;
    result.path = entry.path;
    auto fail = [&](std::string text) {
        result.error = std::move(text);
        return removal;
    };
    // A name the wire would have to rewrite is not the name the caller meant.
    if (!Utf8Text::isValid(entry.path))
        return fail(std::string(badPath));
    const Grant granted = allowAnyRoot_ ? Grant::administrator : grant(entry.path, request);
    if (granted == Grant::refused)
        return fail(std::string(protectedPath));
    if (granted == Grant::administratorsOnly)
        return fail(std::string(administratorsOnly));
    if (HelperPolicy::hasBadShape(entry.path))
        return fail(std::string(badPath));

    const std::string standardized = HelperPolicy::standardize(entry.path);
    const auto [parentPath, name] = SafePath::split(standardized);
    if (name.empty() || name == "." || name == "..")
        return fail(std::string(badPath));
    // What the caller keeps can only narrow the removal: each path must lie below the item, and
    // is matched by name on the walk, never opened by its path.
    std::vector<std::string> keep;
    if (entry.keep.size() > helperMaxKeptPaths)
        return fail(std::string(badPath));
    for (const auto& path : entry.keep) {
        if (!Utf8Text::isValid(path) || HelperPolicy::hasBadShape(path))
            return fail(std::string(badPath));
        const std::string kept = HelperPolicy::standardize(path);
        if (kept.size() <= standardized.size() + 1 || !kept.starts_with(standardized) ||
            kept[standardized.size()] != '/')
            return fail(std::string(badPath));
        keep.push_back(kept.substr(standardized.size() + 1));
    }

    // Every later step works relative to this descriptor: the parent cannot be swapped for a link
    // between the checks and the removal.
    UniqueFd parent = SafePath::openDirectory(parentPath);
    if (!parent)
        return fail(std::string(parentUnreadable) + errorText(errno));

    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(std::string(missing));
    if (entry.inode && static_cast<int64_t>(st.st_ino) != *entry.inode)
        return fail(std::string(changedSinceScan));
    if (entry.mtime && !sameModificationTime(st.st_mtim, *entry.mtime))
        return fail(std::string(changedSinceScan));
    if (S_ISLNK(st.st_mode))
        return fail(std::string(isSymlink));
    // "name/" promises a folder, as it does to rm.
    if (entry.path.size() > 1 && entry.path.back() == '/' && !S_ISDIR(st.st_mode))
        return fail(errorText(ENOTDIR));
    if (granted == Grant::ownHome &&
        ((caller_.uid != 0 && st.st_uid != caller_.uid) || !mayWriteIn(parent.get())))
        return fail(std::string(protectedPath));
    if (granted == Grant::administrator && !allowAnyRoot_) {
        if (!request.consent)
            request.consent = consent(removeSystemItemsAction, request.gone);
        if (auto refusal = refusalText(*request.consent))
            return fail(std::move(*refusal));
    }

    const bool anyOwner = allowAnyRoot_ || granted == Grant::administrator || caller_.uid == 0;
    int error = 0;
    if (S_ISDIR(st.st_mode)) {
        TreeRemoval::Rules rules;
        rules.anyOwner = anyOwner;
        rules.owner = caller_.uid;
        rules.keepTop = entry.keepFolder;
        rules.topInode = st.st_ino;
        rules.keep = std::move(keep);
        rules.stop = [&request] {
            return (request.gone && request.gone()) || (request.timeUp && request.timeUp());
        };
        auto tree = TreeRemoval::run(parent.get(), name, rules);
        error = tree.error;
        result.bytes = tree.freed;
        removal.removed = tree.removed;
        removal.stayed = tree.stayed;
        removal.stayedNames = std::move(tree.stayedNames);
        removal.keptFolder = entry.keepFolder;
        removal.kept = tree.kept;
    } else if (::unlinkat(parent.get(), name.c_str(), 0) == 0) {
        // Counted once gone: a file that stays frees nothing.
        result.bytes = allocatedBytes(st);
        removal.removed = 1;
    } else {
        error = errno;
    }
    result.ok = error == 0;
    if (error != 0)
        result.error = errorText(error);
    return removal;
}

void HelperCore::setRefusalLog(Log refusals) {
    refusals_ = std::move(refusals);
}

HelperCore::TaskAnswer HelperCore::runTask(std::string_view task, std::string_view extra,
                                           const Gone& gone) const {
    auto known = helperTask(task);
    if (!known)
        return {false, std::string(unknownTask), 0};
    // Rights first: a refused request logs its task, never its argument.
    if (!caller_.admin) {
        refusals_("task " + std::string(task) + " refused: " + std::string(administratorsOnlyTask));
        return {false, std::string(administratorsOnlyTask), 0};
    }
    if (auto refusal = refusalText(consent(runTaskAction, gone))) {
        refusals_("task " + std::string(task) + " refused: " + *refusal);
        return {false, std::move(*refusal), 0};
    }
    log_("task " + std::string(task) + " " + HelperLog::quote(extra));
    auto answer = runKnownTask(*known, extra, gone);
    log_("task " + std::string(task) + " \u2192 " +
         (answer.ok       ? "ok: "
          : answer.ended  ? "ended: "
          : answer.partly ? "partly done: "
                          : "failed: ") +
         HelperLog::quote(answer.message));
    return answer;
}

HelperCore::TaskAnswer HelperCore::runKnownTask(HelperTask task, std::string_view extra,
                                                const Gone& gone) const {
    auto answer = [](const ToolRunner::Outcome& outcome, std::string_view success) {
        if (outcome.stopped)
            return TaskAnswer{false, std::string(taskEnded), 0, false, true};
        return outcome.ok ? TaskAnswer{true, std::string(success), 0} : TaskAnswer{false, outcome.output, 0};
    };
    switch (task) {
    case HelperTask::flushDNS:
        return answer(ToolRunner::run(tools_.resolvectl, {"flush-caches"}, gone), "DNS cache flushed");
    case HelperTask::reindexFileSearch: {
        std::string_view volume = extra.empty() ? std::string_view("/") : extra;
        if (!volume.starts_with("/") || volume.find("..") != std::string_view::npos)
            return {false, std::string(badVolume), 0};
        // The locate database covers every configured file system at once; there is no index
        // per volume to rebuild.
        if (::access(tools_.updatedb.c_str(), X_OK) != 0)
            return {false, std::string(notSupported), 0};
        return answer(ToolRunner::run(tools_.updatedb, {}, gone), "The file search index is rebuilt");
    }
    case HelperTask::thinSnapshots:
    case HelperTask::purgeable:
        return {false, std::string(notSupported), 0};
    case HelperTask::freeRAM: {
        ::sync();
        UniqueFd fd(::open(tools_.dropCaches.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || ::write(fd.get(), "1", 1) != 1)
            return {false, errorText(errno), 0};
        return {true, "Inactive memory released", 0};
    }
    case HelperTask::repairPermissions: {
        auto requested = parseDecimal(extra);
        if (!requested || *requested <= 499)
            return {false, std::string(badUid), 0};
        // The home given back is the caller's own, whatever the request names.
        if (caller_.uid <= 499)
            return {false, std::string(badUid), 0};
        return repairHomeOwnership();
    }
    case HelperTask::periodicScripts:
        return runMaintenanceScripts(gone);
    }
    return {false, std::string(unknownTask), 0};
}

HelperCore::TaskAnswer HelperCore::runMaintenanceScripts(const Gone& gone) const {
    // A folder that isn't there (cron not installed, or no scripts for that period) has nothing to
    // run; it is left out rather than handed to run-parts, which fails on it.
    std::vector<std::string> folders, absent;
    for (const auto& folder : tools_.cronFolders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            absent.push_back(folder);
        else
            folders.push_back(folder);
    }
    if (folders.empty())
        return {false, std::string(noScriptFolders) + joined(absent), 0};
    // Every folder runs even when an earlier one failed, and run-parts goes on past a failing
    // script: what ran is told apart from what failed by what run-parts says of each.
    std::vector<std::string> ran, failures;
    for (const auto& folder : folders) {
        auto outcome = ToolRunner::run(tools_.runParts, {"--verbose", folder}, gone);
        auto report = RunPartsReport::read(outcome.output);
        // The script run-parts was at when it was ended did not finish.
        if (outcome.stopped && !report.started.empty())
            report.started.pop_back();
        for (auto& script : report.started)
            if (!report.failed(script))
                ran.push_back(std::move(script));
        if (outcome.stopped) {
            // Nothing more starts for a caller that stopped waiting; what ran before is named.
            std::string names = joined(ran);
            if (names.size() > maxScriptNamesBytes)
                names = std::to_string(ran.size()) + " scripts";
            return {false,
                    ran.empty() ? std::string(taskEnded) : "Ran " + names + "; " + std::string(taskEnded), 0,
                    !ran.empty(), true};
        }
        if (outcome.ok)
            continue;
        if (report.complaints.empty())
            failures.push_back(report.rest.empty() ? "run-parts failed on " + folder : report.rest);
        for (auto& complaint : report.complaints)
            failures.push_back(std::move(complaint));
    }
    if (failures.empty())
        return {true,
                absent.empty() ? std::string(scriptsRan)
                               : std::string(scriptsRan) + " (" + joined(absent) + " not present)",
                0};
    std::string failed;
    for (const auto& failure : failures)
        failed += (failed.empty() ? "" : "; ") + failure;
    if (ran.empty())
        return {false, failed, 0};
    // Named while the names read as a list; past that, counted.
    std::string names = joined(ran);
    if (names.size() > maxScriptNamesBytes)
        names = std::to_string(ran.size()) + " scripts";
    return {false, "Ran " + names + "; " + failed, 0, true};
}

HelperCore::TaskAnswer HelperCore::repairHomeOwnership() const {
    gid_t gid = static_cast<gid_t>(caller_.uid);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(caller_.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        gid = found->pw_gid;
    auto outcome = HomeOwnership::giveBack(caller_.home, caller_.uid, gid);
    if (outcome.error)
        return {false, "Couldn't repair your home folder: " + *outcome.error, 0};
    log_("gave back " + std::to_string(outcome.given) + " items in " + HelperLog::quote(caller_.home));
    if (outcome.given == 0)
        return {true, "Everything in your home folder is already yours", 0};
    return {true, "Gave you back " + std::to_string(outcome.given) + " items in your home folder", 0};
}

HelperCore::LaunchItemAnswer HelperCore::removeLaunchItem(std::string_view path, const Gone& gone) const {
    const LaunchItemAnswer refused{false, std::string(protectedPath)};
    if (!Utf8Text::isValid(path))
        return {false, std::string(badPath)};
    if (HelperPolicy::hasBadShape(path))
        return refused;

    // Only an item directly in one of the three folders (below a test root in a test run), of the
    // kind that folder holds. The helper's own units are never among them.
    const auto [parentPath, name] = SafePath::split(HelperPolicy::standardize(path));
    std::vector<StartupItemFile::Folder> folders = StartupItemFile::foldersBelow("");
    for (const auto& root : extraRoots_)
        for (auto& folder : StartupItemFile::foldersBelow(root))
            folders.push_back(std::move(folder));
    auto folder = StartupItemFile::folderOf(parentPath, folders);
    if (!folder && allowAnyRoot_) {
        const bool unit = name.ends_with(SystemdUnits::unitSuffix);
        folder =
            StartupItemFile::Folder{parentPath, unit ? ".service" : ".desktop", SystemdUnits::Scope::system};
    }
    if (!folder || name.size() <= folder->suffix.size() || !name.ends_with(folder->suffix) ||
        name.starts_with(helperMachServiceName))
        return refused;
    if (!allowAnyRoot_ && !caller_.admin)
        return {false, std::string(administratorsOnly)};

    if (!allowAnyRoot_) {
        if (auto refusal = refusalText(consent(removeLaunchItemAction, gone))) {
            refusals_("launch item " + HelperLog::quote(path) + " refused: " + *refusal);
            return {false, std::move(*refusal)};
        }
    }

    // The folder is reached without passing a link, and the item is a file of its own: never a
    // link (such as those `systemctl enable` makes) and never what one points to.
    UniqueFd parent = SafePath::openDirectory(parentPath);
    if (!parent)
        return {false, std::string(parentUnreadable) + errorText(errno)};
    struct stat seen {};
    if (::fstatat(parent.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return {false, std::string(missing)};
    if (S_ISLNK(seen.st_mode))
        return {false, std::string(isSymlink)};
    if (!S_ISREG(seen.st_mode))
        return refused;
    std::optional<std::string> label;
    if (auto bytes = SafePath::readFile(parent.get(), name, StartupItemFile::maxBytes))
        label = StartupItemFile::itemName(name, folder->suffix, *bytes);
    if (!label)
        return {false, std::string(notStartupItem)};
    log_("launch item " + HelperLog::quote(*label) + " " + HelperLog::quote(path));
    // A unit is disabled and stopped before its file goes. When systemd can't do that, the file
    // stays: deleting it would leave the unit's enablement links pointing at nothing, and a running
    // unit running with no file behind it. (Disabling a unit that was never enabled succeeds.)
    auto disabled = SystemdUnits::disable(folder->scope, name, tools_.systemctl);
    if (!disabled.ok) {
        // systemctl reports what it did before what went wrong: the reason is its first line that
        // is not such a report, and the links it reports removed are gone although it failed.
        std::string why;
        size_t linksGone = 0;
        std::string_view output = disabled.output;
        while (!output.empty()) {
            const auto end = std::min(output.find('\n'), output.size());
            const std::string line = firstLine(output.substr(0, end));
            output.remove_prefix(std::min(end + 1, output.size()));
            if (line.starts_with("Removed "))
                ++linksGone;
            else if (why.empty() && !line.empty() && !isSystemctlReport(line))
                why = line;
        }
        if (why.empty())
            why = "systemctl failed";
        if (linksGone == 0) {
            log_("disable " + HelperLog::quote(*label) + " \u2192 failed: " + HelperLog::quote(why) +
                 "; kept " + HelperLog::quote(path));
            return {false, std::string(notDisabled) + why};
        }
        // It won't start again, but it may still be running: its file stays until systemd can
        // stop it, so a running unit is never left without one.
        const std::string links = linksGone == 1 ? "link is gone" : "links are gone";
        log_("disable " + HelperLog::quote(*label) + " \u2192 partly done: " + std::to_string(linksGone) +
             (linksGone == 1 ? " link" : " links") + " removed, then failed: " + HelperLog::quote(why) +
             "; kept " + HelperLog::quote(path));
        return {false, std::string(notStopped) + links + ": " + why, true};
    }

    struct stat now {};
    int error = 0;
    if (::fstatat(parent.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        error = errno;
    else if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino || !S_ISREG(now.st_mode))
        return {false, std::string(changedSinceScan)};
    else if (::unlinkat(parent.get(), name.c_str(), 0) != 0)
        error = errno;
    const std::string outcome =
        error == 0 ? "ok " + std::to_string(allocatedBytes(now)) + " B" : "refused: " + errorText(error);
    log_("remove " + HelperLog::quote(path) + " \u2192 " + outcome);
    if (error != 0)
        return {false, errorText(error)};
    return {true, std::string(removed)};
}

} // namespace kestrova
