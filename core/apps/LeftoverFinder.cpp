#include "apps/LeftoverFinder.h"

#include "Error.h"
#include "apps/AppInventory.h"
#include "apps/FilesInUse.h"
#include "software/DesktopEntry.h"
#include "software/Flatpak.h"
#include "platform/Clock.h"
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "platform/FileInfo.h"
#include "UniqueFd.h"
#include "files/DirectoryWalker.h"
#include "files/IgnoreList.h"
#include "removal/MustStay.h"
#include "files/PathText.h"
#include "files/SafetyRules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

namespace kestrova {

namespace {

constexpr std::string_view varApp = ".var/app";
constexpr std::string_view autostartFolder = "autostart";
// Integration tools write an application's icons into the fallback theme every desktop reads;
// any other theme folder is a theme the user installed.
constexpr std::string_view iconsFolder = "icons/hicolor";
constexpr std::array<std::string_view, 3> iconExtensions{".png", ".svg", ".xpm"};

// Entries of the user's folders that belong to the desktop, its services or this program, never
// to one application: taking one by a name match would break the session for every program.
constexpr std::string_view desktopOwn[]{
    // the session's own settings: autostart entries, user services, the settings database,
    // environment and menus
    "autostart", "systemd", "dconf", "environment.d", "menus", "mimeapps.list", "user-dirs.dirs",
    "user-dirs.locale", "user-dirs.conf", "xdg-desktop-portal", "xsettingsd",
    // sound, input methods and keys
    "pulse", "pipewire", "wireplumber", "ibus", "fcitx", "fcitx5", "keyrings", "gnupg",
    // toolkit and desktop settings shared by every program
    "gtk-2.0", "gtk-3.0", "gtk-4.0", "gtkrc", "gtkrc-2.0", "qt5ct", "qt6ct", "kdeglobals", "kdedefaults",
    "fontconfig", "fonts", "enchant", "mesa_shader_cache", "thumbnails", "icon-cache.kcache", "gnome-session",
    "gnome-shell", "plasma-workspace", "xfce4", "lxsession", "cinnamon", "mate",
    // the freedesktop places programs share
    "applications", "icons", "mime", "themes", "sounds", "trash", "recently-used.xbel", "flatpak",
    "desktop-directories", "session",
    // this program's own folders
    "kestrova", "wox quorvanel"};

// The name without its last extension; a leading dot starts no extension.
std::string_view withoutExtension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Control characters cannot stand raw inside a JSON string.
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
}

// The user's own home keeps its folders where the XDG variables say; any other home (a fixture's)
// at their default places below it.
std::string xdgFolder(const char* variable, const std::string& home, std::string_view fallback) {
    const char* value = std::getenv(variable);
    if (home == SafetyRules::home() && value && value[0] == '/')
        return SafetyRules::standardize(value);
    return home + "/" + std::string(fallback);
}

// The icons an application put into the user's fallback icon theme, every size of them: files named
// `icon` with an icon's extension, in `folder` and up to four folders below it, links never
// followed. Listed without moving the folders' access times.
void iconsNamed(const std::string& folder, const std::string& icon, int depth,
                const std::function<void(const std::string&)>& take) {
    for (const auto& name : DirectoryWalker::entryNames(folder).value_or(std::vector<std::string>())) {
        const std::string path = folder + "/" + name;
        for (auto extension : iconExtensions)
            if (name == icon + std::string(extension))
                take(path);
        struct stat st {};
        if (depth < 4 && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            iconsNamed(path, icon, depth + 1, take);
    }
}

} // namespace

LeftoverFinder::LeftoverFinder(std::shared_ptr<AppDatabase> db)
    : LeftoverFinder(std::move(db), AppInventory::homeFolder()) {}

LeftoverFinder::LeftoverFinder(std::shared_ptr<AppDatabase> db, const std::filesystem::path& home)
    : db_(std::move(db)), home_(SafetyRules::standardize(home.string())),
      configHome_(xdgFolder("XDG_CONFIG_HOME", home_, ".config")),
      dataHome_(xdgFolder("XDG_DATA_HOME", home_, ".local/share")),
      cacheHome_(xdgFolder("XDG_CACHE_HOME", home_, ".cache")),
      stateHome_(xdgFolder("XDG_STATE_HOME", home_, ".local/state")) {}

std::vector<LeftoverFinder::Location> LeftoverFinder::locations() const {
    return {
        {configHome_, AppResource::Kind::support, true},
        {dataHome_, AppResource::Kind::support, true},
        {cacheHome_, AppResource::Kind::cache, true},
        {stateHome_, AppResource::Kind::log, true},
        {home_ + "/" + std::string(varApp), AppResource::Kind::container, false},
    };
}

bool LeftoverFinder::isDesktopOwn(std::string_view loweredName) {
    if (std::find(std::begin(desktopOwn), std::end(desktopOwn), loweredName) != std::end(desktopOwn))
        return true;
    // Settings of the toolkits and desktops also come in versioned and per-component names.
    for (std::string_view prefix : {"gtk-", "gnome-shell", "gnome-session", "plasma-", "xfce4", "dbus-"})
        if (loweredName.starts_with(prefix))
            return true;
    return false;
}

std::string LeftoverFinder::nameKey(std::string_view name) {
    std::string key;
    for (char c : PathText::lowered(PathText::trimmed(name)))
        if (c != ' ' && c != '-' && c != '_')
            key += c;
    return key;
}

std::string LeftoverFinder::metadata(std::string_view bundleId, AppResource::Kind kind) {
    std::string text = "{\"bundle_id\":\"";
    appendEscaped(text, bundleId);
    text += "\",\"resource_kind\":\"";
    text += rawValue(kind);
    text += "\"}";
    return text;
}

std::vector<AppResource> LeftoverFinder::collectResources(std::stop_token stop, const std::string& bundleId,
                                                          const std::string& appName, const Hints& hints,
                                                          const IgnoreList* ignored) const {
    const std::string stamp = Clock::now();
    const std::string identifier = PathText::lowered(bundleId);
    std::vector<std::string> nameKeys;
    for (std::string key : {nameKey(appName), nameKey(hints.programName)})
        if (key.size() >= minimumNameLength &&
            std::find(nameKeys.begin(), nameKeys.end(), key) == nameKeys.end())
            nameKeys.push_back(std::move(key));
    std::unordered_set<std::string> taken;
    std::vector<AppResource> found;

    auto take = [&](const std::string& rawPath, AppResource::Kind kind) {
        if (stop.stop_requested())
            throw Cancelled();
        std::string path = SafetyRules::standardize(rawPath);
        if (taken.contains(path) || SafetyRules::isDenied(path) || !FileInfo::exists(path) ||
            (ignored && ignored->contains(path)))
            return;
        taken.insert(path);
        int64_t bytes = 0;
        try {
            // What the ignore list keeps inside is not counted: the removal leaves it.
            DirectoryWalker::Options options;
            if (ignored && MustStay::mayKeepBelow(*ignored, path))
                options.ignored = ignored;
            bytes = DirectoryWalker::size(rawPath, options).bytes;
        } catch (const Cancelled&) {
            throw;
        } catch (const Error&) {
            bytes = 0;
        }
        found.emplace_back(bundleId, path, kind, bytes, false, stamp);
    };

    if (!identifier.empty()) {
        for (const auto& location : locations()) {
            const std::string folder = location.folder.string();
            auto names = DirectoryWalker::entryNames(folder);
            if (!names)
                continue;
            for (const auto& name : *names) {
                if (name.starts_with('.'))
                    continue;
                std::string entry = PathText::lowered(name);
                if (isDesktopOwn(entry))
                    continue;
                bool matches = entry == identifier || entry.starts_with(identifier + ".") ||
                               withoutExtension(entry) == identifier ||
                               (location.matchesAppName &&
                                std::find(nameKeys.begin(), nameKeys.end(), nameKey(name)) != nameKeys.end());
                if (matches)
                    take(folder + "/" + name, location.kind);
            }
        }
        // A desktop-file id names no folder; an AppImage copy named with its folder has no entry.
        if (bundleId.find('/') == std::string::npos)
            take(configHome_ + "/" + std::string(autostartFolder) + "/" + bundleId +
                     std::string(DesktopEntry::suffix),
                 AppResource::Kind::loginItem);
    }
    if (hints.integratedEntry)
        take(*hints.integratedEntry, AppResource::Kind::other);
    if (hints.icon && !hints.icon->empty() && hints.icon->find('/') == std::string::npos) {
        // The icons it put into the user's fallback icon theme, every size of them.
        iconsNamed(dataHome_ + "/" + std::string(iconsFolder), *hints.icon, 0,
                   [&](const std::string& path) { take(path, AppResource::Kind::other); });
    }
    if (hints.program)
        take(*hints.program, AppResource::Kind::binary);
    return found;
}

std::vector<AppResource>
LeftoverFinder::collectOrphans(std::stop_token stop, const std::set<std::string>& installed,
                               const std::map<std::string, Packages::Package>& packages) const {
    std::vector<AppResource> orphans;
    std::set<std::string> loweredInstalled;
    for (const auto& id : installed)
        loweredInstalled.insert(PathText::lowered(id));
    const std::string stamp = Clock::now();

    const auto installations = Flatpak::installations(dataHome_, "");
    const std::string containers = home_ + "/" + std::string(varApp);
    if (auto names = DirectoryWalker::entryNames(containers)) {
        for (const auto& id : *names) {
            if (stop.stop_requested())
                throw Cancelled();
            if (id.starts_with('.') || loweredInstalled.contains(PathText::lowered(id)))
                continue;
            bool present =
                std::any_of(installations.begin(), installations.end(),
                            [&](const Flatpak::Installation& place) { return place.app(id).has_value(); });
            if (present)
                continue;
            std::string path = SafetyRules::standardize(containers + "/" + id);
            if (SafetyRules::isDenied(path) || !FileInfo::exists(path))
                continue;
            int64_t bytes = 0;
            try {
                bytes = DirectoryWalker::size(path).bytes;
            } catch (const Cancelled&) {
                throw;
            } catch (const Error&) {
                bytes = 0;
            }
            orphans.emplace_back(id, path, AppResource::Kind::container, bytes, true, stamp);
        }
    }

    for (const auto& [name, package] : packages) {
        if (package.status != Packages::configFilesStatus || name.size() < minimumNameLength ||
            loweredInstalled.contains(PathText::lowered(name)))
            continue;
        for (auto& resource :
             collectResources(stop, name, name, Hints{name, std::nullopt, std::nullopt, std::nullopt})) {
            // A folder some installed application also answers to is that application's.
            if (loweredInstalled.contains(
                    PathText::lowered(std::string(PathText::lastComponent(resource.path)))))
                continue;
            resource.isLeftover = true;
            orphans.push_back(std::move(resource));
        }
    }
    return orphans;
}

void LeftoverFinder::scanLeftovers(std::stop_token stop, const ScanSession& session) const {
    std::vector<AppResource> rows;
    std::set<std::string> installed;
    FilesInUse inUse;
    db_->read([&](Connection& connection) {
        rows = connection.fetchAll<AppResource>("WHERE is_leftover = 1 ORDER BY app_bundle_id, path");
        for (auto& bundleId : connection.column<std::string>("SELECT bundle_id FROM installed_app"))
            installed.insert(std::move(bundleId));
        inUse = FilesInUse::read(connection);
    });
    const FindingCategory categories[] = {FindingCategory::leftover};
    auto ignore = IgnoreList::load(*db_, categories);

    // std::map keeps the identifiers in code-point order; each keeps its rows in path order.
    std::map<std::string, std::vector<const AppResource*>> byBundle;
    for (const auto& row : rows)
        byBundle[row.appBundleId].push_back(&row);

    std::unordered_set<std::string> used;
    std::vector<FindingGroup> groups;
    std::vector<Finding> findings;
    std::vector<std::string> vanished;
    int64_t position = -1;
    for (const auto& [bundleId, bundleRows] : byBundle) {
        ++position;
        if (stop.stop_requested())
            throw Cancelled();
        if (ignore.containsBundle(bundleId))
            continue;
        // A flag left from before the application came back: its files are live data again, not
        // leftovers, whatever the flag says.
        if (installed.contains(bundleId))
            continue;
        FindingGroup group(session.id, FindingCategory::leftover, bundleId, std::nullopt, position);
        size_t firstFinding = findings.size();
        for (const AppResource* row : bundleRows) {
            // What an installed application uses is live data, whoever recorded it first: the
            // settings folder a newer version of an AppImage shares with the old one stays.
            if (SafetyRules::isDenied(row->path) || used.contains(row->path) || ignore.contains(row->path) ||
                inUse.usedByOther(row->path))
                continue;
            if (!FileInfo::exists(row->path)) {
                vanished.push_back(row->id);
                continue;
            }
            used.insert(row->path);
            auto attributes = DirectoryWalker::attributes(row->path);
            int64_t bytes = row->bytes;
            try {
                // What the ignore list keeps inside is not counted: the removal leaves it.
                DirectoryWalker::Options options;
                if (MustStay::mayKeepBelow(ignore, row->path))
                    options.ignored = &ignore;
                bytes = DirectoryWalker::size(row->path, options).bytes;
            } catch (const Cancelled&) {
                throw;
            } catch (const Error&) {
                bytes = row->bytes;
            }
            bool locked = SafetyRules::isLockedCache(row->path);
            // The extension as written, capitals kept.
            std::string_view extension = PathText::extension(row->path);
            std::string kind = attributes.isDir    ? "folder"
                               : extension.empty() ? "file"
                                                   : std::string(extension);
            Finding finding(session.id, group.id, FindingCategory::leftover, row->path,
                            std::string(PathText::lastComponent(row->path)), kind, bytes, attributes.inode,
                            attributes.mtime, attributes.atime, attributes.ctime, !locked,
                            Finding::SelectionReason::smart, locked);
            finding.recordIdentity(attributes.identity);
            finding.metadata = metadata(bundleId, row->kind);
            findings.push_back(std::move(finding));
            group.totalBytes += bytes;
            group.itemCount += 1;
        }
        if (findings.size() > firstFinding)
            groups.push_back(std::move(group));
    }

    db_->write(stop, [&](Connection& connection) {
        for (const auto& id : vanished)
            connection.execute("DELETE FROM app_resource WHERE id = ?", id);
        for (const auto& group : groups)
            connection.insert(group);
        for (const auto& finding : findings)
            connection.insert(finding);
    });
}

} // namespace kestrova
