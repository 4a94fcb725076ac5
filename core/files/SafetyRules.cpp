#include "files/SafetyRules.h"

#include "HelperPolicy.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace kestrova {
namespace {

// The home folder's private stores: mail, messages, photos, keychains and synced documents.
constexpr std::array<std::string_view, 7> homeDenySuffixes{
    "/Library/Keychains",
    "/Library/Mobile Documents",
    "/Library/CloudStorage",
    "/Library/Mail",
    "/Library/Messages",
    "/Library/Photos",
    "/Pictures/Photos Library.photoslibrary",
};

bool atOrUnder(std::string_view path, std::string_view entry) {
    if (!path.starts_with(entry))
        return false;
    return path.size() == entry.size() || path[entry.size()] == '/';
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

const std::array<SafetyRules::JunkRoot, 5> SafetyRules::JunkRoot::allCases{userCaches, userLogs, trash,
                                                                           systemCaches, systemLogs};
const std::array<SafetyRules::JunkRoot, 3> SafetyRules::JunkRoot::userOnly{userCaches, userLogs, trash};

std::string SafetyRules::JunkRoot::path(std::string_view home) const {
    switch (value_) {
    case userCaches:
        return std::string(home) + "/Library/Caches";
    case userLogs:
        return std::string(home) + "/Library/Logs";
    case trash:
        // The user's own trash is wherever items are trashed to ($XDG_DATA_HOME may move it); a
        // substitute scan home keeps its trash where the default data folder would be.
        {
            std::string files = standardize(home) == SafetyRules::home()
                                    ? Trash::homeTrashLocation() + "/files"
                                    : std::string(home) + "/.local/share/Trash/files";
            // Reached through a link it is no Trash: nothing there is listed.
            return Trash::reachedWithoutLinks(std::string(home), files) ? files : std::string();
        }
    case systemCaches:
        return "/Library/Caches";
    case systemLogs:
        return "/Library/Logs";
    }
    return {};
}

std::string SafetyRules::JunkRoot::path() const {
    return path(SafetyRules::home());
}

std::string_view SafetyRules::JunkRoot::groupName() const {
    switch (value_) {
    case userCaches:
        return "User Cache Files";
    case userLogs:
        return "User Log Files";
    case trash:
        return "Trash";
    case systemCaches:
        return "System Cache Files";
    case systemLogs:
        return "System Log Files";
    }
    return {};
}

FindingCategory SafetyRules::JunkRoot::category() const {
    return value_ == trash ? FindingCategory::trash : FindingCategory::systemJunk;
}

bool SafetyRules::JunkRoot::needsHelper() const {
    return value_ == systemCaches || value_ == systemLogs;
}

std::string SafetyRules::standardize(std::string_view input) {
    std::string text(input);
    if (text == "~" || text.starts_with("~/"))
        text = SystemFolders::home().string() + text.substr(1);
    if (text.empty())
        return text;
    bool absolute = text.front() == '/';

    std::vector<std::string_view> parts;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && absolute) {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            result += '/';
        result += parts[i];
    }
    if (result.empty())
        return absolute ? "/" : ".";
    if (result.starts_with("/private/")) {
        std::string shorter = result.substr(8);
        if (exists(shorter))
            return shorter;
    }
    return result;
}

const std::string& SafetyRules::home() {
    static const std::string value = [] {
        std::string standardized = standardize(SystemFolders::home().string());
        while (standardized.size() > 1 && standardized.back() == '/')
            standardized.pop_back();
        return standardized;
    }();
    return value;
}

const std::vector<std::string>& SafetyRules::denyPrefixes() {
    static const std::vector<std::string> value = [] {
        // The helper's system prefixes first, so both programs protect the same system paths.
        std::vector<std::string> list(HelperPolicy::systemDenyPrefixes.begin(),
                                      HelperPolicy::systemDenyPrefixes.end());
        for (auto suffix : homeDenySuffixes)
            list.push_back(home() + std::string(suffix));
        return list;
    }();
    return value;
}

const std::unordered_set<std::string>& SafetyRules::lockedCacheNames() {
    static const std::unordered_set<std::string> value{"CloudKit",
                                                       "com.apple.bird",
                                                       "com.apple.akd",
                                                       "com.apple.ap.adprivacyd",
                                                       "com.apple.appstoreagent",
                                                       "com.apple.AppStore",
                                                       "com.apple.commerce",
                                                       "com.apple.HomeKit",
                                                       "com.apple.iCloudHelper",
                                                       "com.apple.Safari",
                                                       "com.apple.Safari.SafeBrowsing",
                                                       "com.apple.nsurlsessiond",
                                                       "com.apple.passd",
                                                       "com.apple.tiswitcher",
                                                       "com.apple.touristd",
                                                       "FamilyCircle",
                                                       "GeoServices",
                                                       "com.apple.Spotlight",
                                                       "com.apple.findmy",
                                                       "com.apple.AMPLibraryAgent",
                                                       "com.apple.Music",
                                                       "com.apple.TV",
                                                       "Google",
                                                       "kestrova-build"};
    return value;
}

const std::string& SafetyRules::programBundlePath() {
    static const std::string value = [] {
        std::string target(4096, '\0');
        ssize_t length = readlink("/proc/self/exe", target.data(), target.size() - 1);
        if (length <= 0)
            return std::string();
        target.resize(static_cast<size_t>(length));
        auto slash = target.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return std::string();
        return target.substr(0, slash);
    }();
    return value;
}

bool SafetyRules::isDenied(std::string_view rawPath) {
    std::string path = standardize(rawPath);
    if (path.find("/../") != std::string::npos || path.ends_with("/.."))
        return true;
    if (path == home() || path == "/")
        return true;
    if (!programBundlePath().empty() && path == programBundlePath())
        return true;
    for (const auto& prefix : denyPrefixes())
        if (atOrUnder(path, prefix))
            return true;
    return false;
}

bool SafetyRules::isLockedCache(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (lockedCacheNames().contains(std::string(name)))
        return true;
    // Linux programs carry no bundle identifier of their own; the prefix covers ours and the helper's.
    return name.starts_with(bundleIdentifierPrefix);
}

bool SafetyRules::smartSelect(FindingCategory category, std::string_view group, bool locked) {
    if (locked)
        return false;
    switch (category) {
    case FindingCategory::trash:
        return true;
    case FindingCategory::mailAttachments:
        return group == "Mail Downloads";
    case FindingCategory::systemJunk:
        return group == "User Cache Files" || group == "User Log Files" || group == "System Cache Files" ||
               group == "System Log Files" || group == "Broken Login Items";
    default:
        return false;
    }
}

} // namespace kestrova
