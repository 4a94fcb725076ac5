#include "HelperPolicy.h"

#include <sys/stat.h>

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

const std::array<std::string_view, 11> HelperPolicy::allowedRoots{
    "/Library/Caches",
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

} // namespace kestrova
