#include "HelperCore.h"
#include "HelperPolicy.h"
#include "Launchd.h"
#include "LaunchdPlist.h"
#include "SafePath.h"
#include "UniqueDir.h"
#include "UniqueFd.h"
#include "ToolRunner.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

int64_t allocatedBytes(const struct stat& st) {
    return static_cast<int64_t>(st.st_blocks) * 512;
}

// Whether the path is some user's home folder. The password database is walked under a lock
// because its iteration state is process-wide.
bool isAnyHome(std::string_view path) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    bool found = false;
    setpwent();
    while (passwd* entry = getpwent()) {
        if (entry->pw_dir && HelperPolicy::standardize(entry->pw_dir) == path) {
            found = true;
            break;
        }
    }
    endpwent();
    return found;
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

} // namespace

HelperCore::HelperCore(bool allowAnyRoot, Log log)
    : HelperCore(allowAnyRoot, std::move(log), HelperCaller::root()) {}

HelperCore::HelperCore(bool allowAnyRoot, Log log, HelperCaller caller, std::vector<std::string> extraRoots,
                       HelperTools tools)
    : allowAnyRoot_(allowAnyRoot), log_(std::move(log)), caller_(std::move(caller)),
      extraRoots_(std::move(extraRoots)), tools_(std::move(tools)) {
    for (auto& root : extraRoots_)
        root = HelperPolicy::standardize(root);
}

// The system's text tests plus who is asking: nothing under a deny prefix, never a root or a home
// itself, administrators below the allowed roots, everyone below their own home.
bool HelperCore::permits(std::string_view path) const {
    if (HelperPolicy::hasBadShape(path))
        return false;
    const std::string standardized = HelperPolicy::standardize(path);
    if (standardized == "/" || HelperPolicy::isUnderDenyPrefix(standardized))
        return false;
    for (auto root : HelperPolicy::allowedRoots)
        if (standardized == root)
            return false;
    for (const auto& root : extraRoots_)
        if (standardized == root)
            return false;
    if (standardized == caller_.home || isAnyHome(standardized))
        return false;
    if (!caller_.home.empty() && HelperPolicy::isStrictlyUnder(standardized, caller_.home))
        return true;
    if (!caller_.admin)
        return false;
    if (!HelperPolicy::isDenied(standardized))
        return true;
    for (const auto& root : extraRoots_)
        if (HelperPolicy::isStrictlyUnder(standardized, root))
            return true;
    return false;
}

std::vector<RemoveResult> HelperCore::remove(const std::vector<ManifestEntry>& entries) const {
    std::vector<RemoveResult> results;
    results.reserve(entries.size());
    for (const auto& entry : entries) {
        RemoveResult result = removeOne(entry);
        log_("remove " + entry.path + " \u2192 " +
             (result.ok ? "ok " + std::to_string(result.bytes) + " B"
                        : "refused: " + result.error.value_or("")));
        results.push_back(std::move(result));
    }
    return results;
}

RemoveResult HelperCore::removeOne(const ManifestEntry& entry) const {
    RemoveResult result;
    result.path = entry.path;
    auto fail = [&](std::string text) {
        result.error = std::move(text);
        return result;
    };
    if (!allowAnyRoot_ && !permits(entry.path))
        return fail(std::string(protectedPath));
    if (HelperPolicy::hasBadShape(entry.path))
        return fail(std::string(badPath));

    const std::string standardized = HelperPolicy::standardize(entry.path);
    const auto [parentPath, name] = SafePath::split(standardized);
    if (name.empty() || name == "." || name == "..")
        return fail(std::string(badPath));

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
    if (entry.mtime && std::fabs(static_cast<double>(st.st_mtim.tv_sec) - *entry.mtime) > 1.0)
        return fail(std::string(changedSinceScan));
    if (S_ISLNK(st.st_mode))
        return fail(std::string(isSymlink));
    if (!allowAnyRoot_ && !ownsItem(st.st_uid))
        return fail(std::string(protectedPath));

    int64_t freed = 0;
    int error = 0;
    if (S_ISDIR(st.st_mode)) {
        error = removeTree(parent.get(), name.c_str(), freed);
    } else {
        struct stat again {};
        if (::fstatat(parent.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0)
            freed = allocatedBytes(again);
        error = ::unlinkat(parent.get(), name.c_str(), 0) == 0 ? 0 : errno;
    }
    result.ok = error == 0;
    result.bytes = freed;
    if (error != 0)
        result.error = errorText(error);
    return result;
}

int HelperCore::removeTree(int parentFd, const char* name, int64_t& freed) const {
    UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return errno;
    // The owner is checked on what was opened, not on an earlier look at the name.
    struct stat self {};
    if (::fstat(fd.get(), &self) != 0)
        return errno;
    if (!allowAnyRoot_ && !ownsItem(self.st_uid))
        return EPERM;

    int duplicate = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* stream = duplicate >= 0 ? ::fdopendir(duplicate) : nullptr;
    if (!stream) {
        if (duplicate >= 0)
            ::close(duplicate);
        fd.reset();
        return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
    }
    int pending = 0;
    {
        UniqueDir dir(stream);
        errno = 0;
        while (dirent* item = ::readdir(dir.get())) {
            if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
                continue;
            struct stat st {};
            if (::fstatat(fd.get(), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (int error = removeTree(fd.get(), item->d_name, freed); error != 0)
                    pending = error;
                continue;
            }
            if (!allowAnyRoot_ && !ownsItem(st.st_uid)) {
                pending = EPERM;
                continue;
            }
            freed += allocatedBytes(st);
            if (::unlinkat(fd.get(), item->d_name, 0) != 0)
                pending = errno;
        }
    }
    fd.reset();
    if (pending != 0)
        return pending;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

HelperCore::TaskAnswer HelperCore::runTask(std::string_view task, std::string_view extra) const {
    auto known = helperTask(task);
    if (!known)
        return {false, std::string(unknownTask), 0};
    log_("task " + std::string(task) + " " + std::string(extra));
    if (!caller_.admin)
        return {false, std::string(protectedPath), 0};
    return runKnownTask(*known, extra);
}

HelperCore::TaskAnswer HelperCore::runKnownTask(HelperTask task, std::string_view extra) const {
    auto answer = [](const ToolRunner::Outcome& outcome, std::string_view success) {
        return outcome.ok ? TaskAnswer{true, std::string(success), 0} : TaskAnswer{false, outcome.output, 0};
    };
    switch (task) {
    case HelperTask::flushDNS:
        return answer(ToolRunner::run(tools_.resolvectl, {"flush-caches"}), "DNS cache flushed");
    case HelperTask::reindexSpotlight: {
        std::string_view volume = extra.empty() ? std::string_view("/") : extra;
        if (!volume.starts_with("/") || volume.find("..") != std::string_view::npos)
            return {false, std::string(badVolume), 0};
        // The locate database covers every configured file system at once; there is no index
        // per volume to rebuild.
        if (::access(tools_.updatedb.c_str(), X_OK) != 0)
            return {false, std::string(notSupported), 0};
        return answer(ToolRunner::run(tools_.updatedb, {}), "Spotlight is rebuilding its index");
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
        // The home whose rights would be reset is the caller's own, whatever the request names.
        if (caller_.uid <= 499)
            return {false, std::string(badUid), 0};
        return {false, std::string(notSupported), 0};
    }
    case HelperTask::periodicScripts: {
        // Every folder runs even when an earlier one failed; the failures' outputs are joined.
        bool failed = false;
        std::string failures;
        for (const auto& folder : tools_.cronFolders) {
            auto outcome = ToolRunner::run(tools_.runParts, {folder});
            if (outcome.ok)
                continue;
            if (failed && !outcome.output.empty() && !failures.empty())
                failures += "\n";
            failed = true;
            failures += outcome.output;
        }
        if (failed)
            return {false, failures, 0};
        return {true, "Maintenance scripts ran", 0};
    }
    }
    return {false, std::string(unknownTask), 0};
}

HelperCore::LaunchItemAnswer HelperCore::removeLaunchItem(std::string_view plist) const {
    const LaunchItemAnswer refused{false, std::string(protectedPath)};
    if (!allowAnyRoot_ && (!caller_.admin || HelperPolicy::isDenied(plist)))
        return refused;
    if (!plist.ends_with(".plist"))
        return refused;
    if (!allowAnyRoot_ && !plist.starts_with(Launchd::agentsFolder) &&
        !plist.starts_with(Launchd::daemonsFolder))
        return refused;
    if (HelperPolicy::hasBadShape(plist))
        return refused;

    const auto [parentPath, name] = SafePath::split(HelperPolicy::standardize(plist));
    UniqueFd parent = SafePath::openDirectory(parentPath);
    std::optional<std::string> label;
    if (parent) {
        if (auto bytes = SafePath::readFile(parent.get(), name, LaunchdPlist::maxBytes))
            label = LaunchdPlist::label(*bytes);
    }
    if (!label)
        return {false, std::string(notLaunchdPlist)};
    log_("launch item " + *label + " " + std::string(plist));
    // Nothing to unload on this system; the removal goes on whatever the bootout answers.
    (void)Launchd::bootout(Launchd::domainTarget(plist, *label, caller_.uid), plist);

    auto results = remove({ManifestEntry{std::string(plist), std::nullopt, 0, std::nullopt}});
    const RemoveResult& result = results.front();
    return {result.ok, result.error.value_or(std::string(removed))};
}

} // namespace kestrova
