#include "files/SafetyRules.h"

#include "HelperPolicy.h"
#include "database/AppDatabase.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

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

// The Linux places that hold the user's secrets, mail and browsing, and the system's own files.
// Nothing below them is junk, whatever its name says; each with why.
constexpr std::array<SafetyRules::ProtectedPlace, 11> homePrivatePlaces{{
    {"/.ssh", "SSH keys and the hosts the user trusts"},
    {"/.gnupg", "GnuPG keys and their trust database"},
    {"/.local/share/keyrings", "the keyrings holding saved passwords"},
    {"/.password-store", "the password store of pass"},
    {"/.pki", "the certificate and key database browsers share"},
    {"/.thunderbird", "Thunderbird's mail, accounts and saved passwords"},
    {"/.local/share/evolution", "Evolution's mail, contacts and calendars"},
    {"/.mozilla/firefox", "Firefox profiles: bookmarks, passwords, cookies and history"},
    {"/.config/google-chrome", "Chrome profiles: bookmarks, passwords, cookies and history"},
    {"/.config/chromium", "Chromium profiles: bookmarks, passwords, cookies and history"},
    {"/.config/BraveSoftware", "Brave profiles: bookmarks, passwords, cookies and history"},
}};
constexpr std::array<SafetyRules::ProtectedPlace, 11> systemPlaces{{
    {"/boot", "the kernels and the boot loader"},
    {"/etc", "the system's configuration"},
    {"/usr", "the installed programs and their data"},
    {"/var/lib", "the package database and the services' state"},
    {"/root", "the administrator's home"},
    {"/bin", "the system's programs"},
    {"/sbin", "the system's administration programs"},
    {"/lib", "the system's libraries and kernel modules"},
    {"/lib32", "the system's 32-bit libraries"},
    {"/lib64", "the system's 64-bit libraries"},
    {"/libx32", "the system's x32 libraries"},
}};

constexpr std::array<std::string_view, 4> browserProfileFolders{
    "/.mozilla/firefox", "/.config/google-chrome", "/.config/chromium", "/.config/BraveSoftware"};

// Browser profiles hold their caches among what must stay; what lies below one of these names
// one or two levels down (in the profile, or the browser folder itself) may go.
constexpr std::array<std::string_view, 11> browserCacheNames{
    "cache2",   "startupCache", "shader-cache",  "thumbnails",        "Cache",     "Code Cache",
    "GPUCache", "ShaderCache",  "GrShaderCache", "GraphiteDawnCache", "CachedData"};

bool atOrUnder(std::string_view path, std::string_view entry) {
    if (!path.starts_with(entry))
        return false;
    return path.size() == entry.size() || path[entry.size()] == '/';
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The program's own database folder with everything in it, and the Trash folder itself with the
// records of what it holds. Its files/ folder is where the junk scan lists the Trash from, and what
// lies there stays removable: emptying the Trash is a cleanup of its own.
bool isOwnStoreOrTrash(const std::string& path) {
    static const std::string database = SafetyRules::standardize(AppDatabase::folder().string());
    static const std::string trash = SafetyRules::standardize(Trash::homeTrashLocation());
    return atOrUnder(path, database) || path == trash || atOrUnder(path, trash + "/info");
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string standardizedFolder(const std::filesystem::path& folder) {
    return SafetyRules::standardize(folder.string());
}

// Tests move the system roots into their own folders.
std::array<std::optional<std::string>, 5>& systemFolderOverrides() {
    static std::array<std::optional<std::string>, 5> overrides;
    return overrides;
}

} // namespace

const std::array<SafetyRules::JunkRoot, 5> SafetyRules::JunkRoot::allCases{userCaches, userLogs, trash,
                                                                           systemCaches, systemLogs};
const std::array<SafetyRules::JunkRoot, 3> SafetyRules::JunkRoot::userOnly{userCaches, userLogs, trash};

std::string SafetyRules::JunkRoot::path(std::string_view home) const {
    // The user's own folders follow the XDG variables; a substitute scan home keeps them where
    // the variables' defaults would put them.
    const bool ownHome = standardize(home) == SafetyRules::home();
    switch (value_) {
    case userCaches:
        return ownHome ? standardizedFolder(SystemFolders::caches()) : std::string(home) + "/.cache";
    case userLogs:
        // The X server started by the user writes its logs here and keeps nothing else here; other
        // programs log to the journal or mix their logs with state that must stay.
        return ownHome ? standardizedFolder(SystemFolders::applicationSupport() / "xorg")
                       : std::string(home) + "/.local/share/xorg";
    case trash:
        // The user's own trash is wherever items are trashed to ($XDG_DATA_HOME may move it); a
        // substitute scan home keeps its trash where the default data folder would be.
        {
            std::string files = ownHome ? Trash::homeTrashLocation() + "/files"
                                        : std::string(home) + "/.local/share/Trash/files";
            // Reached through a link it is no Trash: nothing there is listed.
            return Trash::reachedWithoutLinks(std::string(home), files) ? files : std::string();
        }
    case systemCaches:
        return systemFolderOverrides()[systemCaches].value_or("/var/cache");
    case systemLogs:
        return systemFolderOverrides()[systemLogs].value_or(std::string(systemLogFolder));
    }
    return {};
}

void SafetyRules::JunkRoot::overrideSystemFolder(Case root, std::optional<std::string> folder) {
    if (root == systemCaches || root == systemLogs)
        systemFolderOverrides()[root] = std::move(folder);
}

bool SafetyRules::JunkRoot::holdsLogs() const {
    return value_ == userLogs || value_ == systemLogs;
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

const std::vector<SafetyRules::ProtectedPlace>& SafetyRules::linuxProtectedPlaces() {
    static const std::vector<ProtectedPlace> value = [] {
        // Paths below the home are kept alive here for the views the list hands out.
        static std::vector<std::string> homePaths;
        for (const auto& place : homePrivatePlaces)
            homePaths.push_back(home() + std::string(place.path));
        std::vector<ProtectedPlace> list;
        for (std::size_t i = 0; i < homePrivatePlaces.size(); ++i)
            list.push_back({homePaths[i], homePrivatePlaces[i].reason});
        for (const auto& place : systemPlaces)
            // A home inside a system place (root's own, in /root) stays the user's to clean.
            if (!atOrUnder(home(), place.path))
                list.push_back(place);
        return list;
    }();
    return value;
}

bool SafetyRules::isBrowserCache(std::string_view path) {
    for (auto folder : browserProfileFolders) {
        const std::string profiles = home() + std::string(folder);
        if (path.size() <= profiles.size() || !atOrUnder(path, profiles))
            continue;
        std::string_view rest = path.substr(profiles.size() + 1);
        for (int level = 0; level < 2 && !rest.empty(); ++level) {
            auto slash = rest.find('/');
            auto name = rest.substr(0, slash);
            if (std::find(browserCacheNames.begin(), browserCacheNames.end(), name) !=
                browserCacheNames.end())
                return true;
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        }
    }
    return false;
}

const std::vector<std::string>& SafetyRules::denyPrefixes() {
    static const std::vector<std::string> value = [] {
        // The helper's system prefixes first, so both programs protect the same system paths.
        std::vector<std::string> list(HelperPolicy::systemDenyPrefixes.begin(),
                                      HelperPolicy::systemDenyPrefixes.end());
        for (auto suffix : homeDenySuffixes)
            list.push_back(home() + std::string(suffix));
        // The Linux places the helper refuses as well: configuration, keys, the journal.
        list.insert(list.end(), HelperPolicy::linuxDenyPrefixes.begin(),
                    HelperPolicy::linuxDenyPrefixes.end());
        // The program's own database, settings, run logs and caches.
        for (const auto& own :
             {SystemFolders::applicationSupport() / "Kestrova", SystemFolders::config() / "Kestrova",
              SystemFolders::logs(), SystemFolders::caches() / "Kestrova"})
            list.push_back(standardizedFolder(own));
        // The user's secrets, mail and browser profiles, and the system's own folders.
        for (const auto& place : linuxProtectedPlaces())
            list.emplace_back(place.path);
        return list;
    }();
    return value;
}

const std::unordered_set<std::string>& SafetyRules::lockedCacheNames() {
    static const std::unordered_set<std::string> value{
        "CloudKit", "com.apple.bird", "com.apple.akd", "com.apple.ap.adprivacyd", "com.apple.appstoreagent",
        "com.apple.AppStore", "com.apple.commerce", "com.apple.HomeKit", "com.apple.iCloudHelper",
        "com.apple.Safari", "com.apple.Safari.SafeBrowsing", "com.apple.nsurlsessiond", "com.apple.passd",
        "com.apple.tiswitcher", "com.apple.touristd", "FamilyCircle", "GeoServices", "com.apple.Spotlight",
        "com.apple.findmy", "com.apple.AMPLibraryAgent", "com.apple.Music", "com.apple.TV", "Google",
        "kestrova-build",
        // Linux caches that hold what a re-download
        // cannot bring back:
        // uploads not yet sent (VFS write-back),
        "rclone",
        // offline mail and changes not yet synced,
        "evolution",
        // saved desktop sessions,
        "sessions",
        // the password manager's recent databases
        // and key-file choices.
        "keepassxc"};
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
    if (isOwnStoreOrTrash(path))
        return true;
    if (!programBundlePath().empty() && path == programBundlePath())
        return true;
    for (const auto& prefix : denyPrefixes())
        if (atOrUnder(path, prefix))
            return !isBrowserCache(path);
    // A live log below the system log folder is still written to: removing it frees nothing and
    // loses what its program writes next. Folders stay open to the rotated logs inside them.
    if (path.size() > systemLogFolder.size() && atOrUnder(path, systemLogFolder) &&
        !isRotatedLog(path.substr(path.rfind('/') + 1)) && !isFolder(path))
        return true;
    return false;
}

bool SafetyRules::isDeniedOrHoldsDenied(std::string_view rawPath) {
    if (isDenied(rawPath))
        return true;
    const std::string path = standardize(rawPath);
    const auto holds = [&](std::string_view inner) {
        return inner.size() > path.size() && atOrUnder(inner, path) &&
               (path == "/" || inner[path.size()] == '/');
    };
    if (holds(home()) || (!programBundlePath().empty() && holds(programBundlePath())))
        return true;
    for (const auto& prefix : denyPrefixes())
        if (holds(prefix))
            return true;
    return false;
}

bool SafetyRules::isRotatedLog(std::string_view name) {
    static constexpr std::array<std::string_view, 8> compressed{".gz",  ".xz",   ".bz2", ".zst",
                                                                ".lz4", ".lzma", ".zip", ".Z"};
    for (auto extension : compressed)
        if (name.size() > extension.size() && name.ends_with(extension))
            return true;
    if (name.size() > 4 && name.ends_with(".old"))
        return true;
    if (auto dot = name.rfind('.');
        dot != std::string_view::npos && dot > 0 && allDigits(name.substr(dot + 1)))
        return true;
    if (auto dash = name.rfind('-'); dash != std::string_view::npos && dash > 0) {
        auto stamp = name.substr(dash + 1);
        if (stamp.size() >= 8 && allDigits(stamp))
            return true;
    }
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
        // What the user put in the Trash is deleted for good by a run: only the user ticks it.
        return false;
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
