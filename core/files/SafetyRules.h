// The main program's fixed rules about what may be listed as removable and what is ticked by
// default: protected paths, cache folders that stay locked, the pre-selection of junk, and the
// five folders a junk scan starts from.
#pragma once

#include "models/FindingCategory.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrova {

class SafetyRules {
public:
    // The five folders a junk scan starts from, with the group, category and helper need of each.
    class JunkRoot {
    public:
        enum Case { userCaches, userLogs, trash, systemCaches, systemLogs };

        static const std::array<JunkRoot, 5> allCases;
        static const std::array<JunkRoot, 3> userOnly;

        constexpr JunkRoot(Case value) : value_(value) {}
        constexpr Case value() const { return value_; }
        constexpr bool operator==(const JunkRoot&) const = default;

        // The root's folder for a home given without a trailing separator. For the user's own
        // home the user roots are where the platform keeps them (the XDG cache folder, the X
        // server's log folder in the data folder, the Trash items are trashed to, or empty when it is reached
        // through a link); for another scan home they are at their default places below it. The system roots
        // ignore the home.
        std::string path(std::string_view home) const;
        // The same for SafetyRules::home().
        std::string path() const;
        std::string_view groupName() const;
        FindingCategory category() const;
        // True for the roots outside the home folder, whose items only the helper can remove.
        bool needsHelper() const;
        // True for the two log roots, whose items are not offered while a program holds them open.
        bool holdsLogs() const;

        // Moves a system root to another folder, for tests and the end-to-end run, whose scans must
        // not reach this machine's /var/cache or /var/log; nothing: the platform's folder again.
        // Set before any scan starts.
        static void overrideSystemFolder(Case root, std::optional<std::string> folder);

    private:
        Case value_;
    };

    // A place nothing below may be listed or removed, and why.
    struct ProtectedPlace {
        std::string_view path;
        std::string_view reason;
    };
    // The Linux places that hold the user's keys, passwords, mail and browser profiles, and the
    // system's own folders (less any that holds the home itself); all in denyPrefixes().
    static const std::vector<ProtectedPlace>& linuxProtectedPlaces();
    // True for a cache inside a protected browser profile, which stays removable.
    static bool isBrowserCache(std::string_view standardizedPath);

    // The user's home folder, standardized, without a trailing separator; read once.
    static const std::string& home();
    // The system prefixes the helper refuses, then the home folder's private stores.
    static const std::vector<std::string>& denyPrefixes();
    static const std::unordered_set<std::string>& lockedCacheNames();

    // True when the path must never be listed or removed.
    static bool isDenied(std::string_view path);
    // isDenied, or a folder that holds a denied place: what a removal of the whole folder refuses.
    static bool isDeniedOrHoldsDenied(std::string_view path);
    // True when the item's last path component names a cache folder the scanners mark locked.
    static bool isLockedCache(std::string_view path);
    // True when a log file's name says log rotation retired it: compressed, ".old", or ending in
    // a rotation number (".1") or date ("-20240131"). Such a file is history no program writes to.
    static bool isRotatedLog(std::string_view name);
    // The folder below which only rotated logs may be removed: the live ones are still written.
    static constexpr std::string_view systemLogFolder = "/var/log";

    // True when a new finding of that group is ticked by default.
    static bool smartSelect(FindingCategory category, std::string_view group, bool locked);

    // Path text as the rules compare it: a leading "~" becomes the home folder, "//" and "/./"
    // collapse, ".." is resolved in absolute paths only (relative ones keep it), a trailing "/"
    // goes, and a leading "/private" goes when the shorter path exists.
    static std::string standardize(std::string_view path);

    // The folder the running program was started from (its executable's folder), which is
    // protected itself; empty when it cannot be read.
    static const std::string& programBundlePath();

    // Prefix shared by the program's bundle identifier and its helper's.
    static constexpr std::string_view bundleIdentifierPrefix = "com.vellorquadin.quorvanel";
};

} // namespace kestrova
