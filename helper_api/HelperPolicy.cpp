#include "HelperPolicy.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {

const std::array<std::string_view, 16> HelperPolicy::systemDenyPrefixes{
    "/System",
    "/usr/bin",
    "/usr/lib",
    "/usr/libexec",
    "/usr/sbin",
    "/usr/share",
    "/bin",
    "/sbin",
    "/private/var/db",
    "/var/db",
    "/private/etc",
    "/etc",
    "/Library/Apple",
    "/Library/LaunchDaemons/com.vellorquadin.quorvanel.helper.plist",
    "/Applications/Xcode.app",
    "/Volumes/Macintosh HD",
};

const std::array<std::string_view, 12> HelperPolicy::allowedRoots{
    "/Library/Caches",
    "/var/cache",
    "/Library/Logs",
    "/private/var/log",
    "/var/log",
    "/private/var/folders",
    "/var/folders",
    "/Library/LaunchAgents",
    "/Library/LaunchDaemons",
    "/Applications",
    "/Users",
    "/Library/Application Support",
};

const std::array<std::string_view, 9> HelperPolicy::linuxDenyPrefixes{
    // debconf's answers to package questions: configuration kept in a cache folder.
    "/var/cache/debconf",
    // The dynamic linker's auxiliary cache, rewritten only when ldconfig runs.
    "/var/cache/ldconfig",
    // The compiled dictionary PAM checks new passwords against; only a package trigger rebuilds it.
    "/var/cache/cracklib",
    // The registry of installed spelling dictionaries that editors read at start.
    "/var/cache/dictionaries-common",
    // Text-search dictionaries generated for the database server from the installed ones.
    "/var/cache/postgresql",
    // The name server's working folder: secondary zones and the DNSSEC trust anchors.
    "/var/cache/bind",
    // The systemd journal: journald keeps its files open and trims them itself (journalctl --vacuum).
    "/var/log/journal",
    "/run/log/journal",
    // The helper's own log, open while it runs.
    "/var/log/wox-quorvanel",
};

bool HelperPolicy::isAtOrUnder(std::string_view path, std::string_view entry) {
    return path == entry || isStrictlyUnder(path, entry);
}

bool HelperPolicy::isStrictlyUnder(std::string_view path, std::string_view entry) {
    if (entry == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > entry.size() && path.starts_with(entry) && path[entry.size()] == '/';
}

bool HelperPolicy::hasBadShape(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return true;
    // A NUL would cut the path short at the system call, after the text tests passed on all of it.
    if (path.find('\0') != std::string_view::npos)
        return true;
    // "x/." names x itself: removing it would empty the folder above the one the text names.
    if (path.ends_with("/."))
        return true;
    if (path.find("/../") != std::string_view::npos || path.ends_with("/.."))
        return true;
    return path.find("/./") != std::string_view::npos;
}

std::string HelperPolicy::standardize(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    constexpr std::string_view privatePrefix = "/private";
    if (isStrictlyUnder(out, privatePrefix)) {
        std::string shortened = out.substr(privatePrefix.size());
        struct stat st {};
        if (lstat(shortened.c_str(), &st) == 0)
            return shortened;
    }
    return out;
}

bool HelperPolicy::isUnderDenyPrefix(std::string_view standardizedPath) {
    for (auto prefix : systemDenyPrefixes)
        if (isAtOrUnder(standardizedPath, prefix))
            return true;
    for (auto prefix : linuxDenyPrefixes)
        if (isAtOrUnder(standardizedPath, prefix))
            return true;
    return false;
}

bool HelperPolicy::isDenied(std::string_view path) {
    if (hasBadShape(path))
        return true;
    const std::string standardized = standardize(path);
    if (standardized == "/")
        return true;
    if (isUnderDenyPrefix(standardized))
        return true;
    for (auto root : allowedRoots)
        if (isAtOrUnder(standardized, root))
            return false;
    return true;
}

bool HelperPolicy::isAdministrator(uid_t uid, std::string_view group) {
    if (uid == 0)
        return true;
    if (group.empty())
        return false;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        ::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(std::max(count, 0)));

    const std::string name(group);
    std::vector<char> groupBuffer(16384);
    struct group groupEntry {};
    struct group* admins = nullptr;
    if (::getgrnam_r(name.c_str(), &groupEntry, groupBuffer.data(), groupBuffer.size(), &admins) != 0 ||
        !admins)
        return false;
    for (gid_t gid : groups)
        if (gid == admins->gr_gid)
            return true;
    return false;
}

} // namespace kestrova
