#include "apps/AppInventory.h"

#include "Error.h"
#include "apps/AppImageName.h"
#include "apps/Elf.h"
#include "files/DirectoryWalker.h"
#include "files/PathText.h"
#include "files/SafetyRules.h"
#include "models/TextOrder.h"
#include "software/AppMetainfo.h"
#include "software/Flatpak.h"
#include "platform/NoAtime.h"
#include "software/Snaps.h"
#include "platform/SystemFolders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unordered_map>

namespace kestrova {
namespace {

constexpr std::string_view ownIdentifier = "com.vellorquadin.quorvanel";

// The desktop's own applications, lowercase ids: without a file manager, the settings, a
// terminal or the software centre a user cannot put the system right again from the desktop.
constexpr std::string_view coreDesktopApps[]{
    // file managers
    "org.gnome.nautilus", "nautilus", "org.kde.dolphin", "thunar", "pcmanfm", "pcmanfm-qt", "nemo", "caja",
    // settings
    "org.gnome.settings", "gnome-control-center", "systemsettings", "kdesystemsettings",
    "xfce-settings-manager", "cinnamon-settings", "mate-control-center", "lxqt-config",
    // terminals
    "org.gnome.terminal", "gnome-terminal", "org.gnome.console", "org.kde.konsole", "xfce4-terminal",
    "mate-terminal", "qterminal", "lxterminal",
    // software centres and the desktop's updater
    "org.gnome.software", "gnome-software", "org.kde.discover", "update-manager",
    // the system's own monitor and disks tool
    "gnome-system-monitor", "org.gnome.diskutility", "gnome-disks"};

// Programs that run what an entry hands them, shared by every entry that uses them: one living
// in the user's home (a virtual environment's python, a user's own node) is not an application.
// The script they run may name the application.
constexpr std::string_view interpreters[]{"sh",     "bash", "dash",   "zsh",    "fish", "ksh",    "csh",
                                          "tcsh",   "env",  "python", "pypy",   "perl", "ruby",   "node",
                                          "nodejs", "java", "mono",   "dotnet", "wine", "wine64", "electron",
                                          "php",    "lua",  "deno",   "bun",    "tclsh"};
// Programs that start another application by its id, its address or under other rights: nothing
// after them names the application's folders.
constexpr std::string_view launchWrappers[]{
    "flatpak", "snap", "steam",    "xdg-open", "gtk-launch", "gio",         "kioclient", "kioclient5",
    "pkexec",  "sudo", "firejail", "nohup",    "setsid",     "gamemoderun", "prime-run", "appimage-run"};
// Options of interpreters whose value is no script: the next word is skipped with them.
constexpr std::string_view optionsWithValue[]{"-cp", "-classpath", "--class-path", "-p", "--module-path",
                                              "-W",  "-X"};
constexpr std::string_view scriptExtensions[]{".sh",  ".bash", ".zsh", ".fish", ".py",  ".pyw",
                                              ".pl",  ".rb",   ".js",  ".mjs",  ".cjs", ".ts",
                                              ".jar", ".asar", ".php", ".lua",  ".exe", ".tcl"};
// Options that hand the interpreter its code inline: no script names the application then.
constexpr std::string_view inlineCode[]{"-c", "-e", "-E", "--command", "--eval"};

// The name, or the name followed by a version (python3, python3.11, electron25, lua5.4).
bool isNamed(std::string_view lowered, std::string_view name) {
    if (lowered == name)
        return true;
    return lowered.starts_with(name) && lowered.size() > name.size() &&
           (std::isdigit(static_cast<unsigned char>(lowered[name.size()])) || lowered[name.size()] == '.');
}

bool isLaunchWrapper(std::string_view fileName) {
    const std::string lowered = PathText::lowered(fileName);
    return std::any_of(std::begin(launchWrappers), std::end(launchWrappers),
                       [&](std::string_view name) { return isNamed(lowered, name); });
}

template <size_t N> bool isOneOf(std::string_view word, const std::string_view (&list)[N]) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

std::mutex overrideMutex;
std::optional<std::string> systemFolderOverride;
std::optional<std::string> homeFolderOverride;

std::string systemFolder() {
    std::lock_guard lock(overrideMutex);
    return systemFolderOverride.value_or("");
}

bool isUnder(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::optional<Date> accessTime(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_atim.tv_sec) +
                                                           std::chrono::nanoseconds(info.st_atim.tv_nsec)));
}

int64_t sizeOf(const std::filesystem::path& path) {
    try {
        return DirectoryWalker::size(path.string()).bytes;
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        return 0;
    }
}

std::string resolvedPath(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? path.string() : resolved.string();
}

std::vector<std::string> dataDirs() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string text = value && *value ? value : "/usr/local/share:/usr/share";
    std::vector<std::string> dirs;
    size_t start = 0;
    while (start <= text.size()) {
        size_t colon = text.find(':', start);
        if (colon == std::string::npos)
            colon = text.size();
        std::string dir = text.substr(start, colon - start);
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (dir.starts_with('/') && std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
        start = colon + 1;
    }
    return dirs;
}

// The AppImages directly in `folder` (and one level down when asked), by path; links and hidden
// entries are skipped.
void appImagesIn(const std::filesystem::path& folder, bool oneLevelDeep,
                 std::vector<std::filesystem::path>& found, bool& listed) {
    const auto names = NoAtime::names(folder.string());
    listed = names.has_value();
    if (!names)
        return;
    for (const auto& name : *names) {
        const std::filesystem::path path = folder / name;
        std::error_code kindError;
        const auto kind = std::filesystem::symlink_status(path, kindError).type();
        if (name.starts_with('.') || kind == std::filesystem::file_type::symlink)
            continue;
        if (kind == std::filesystem::file_type::directory) {
            if (oneLevelDeep) {
                bool ignored = false;
                appImagesIn(path, false, found, ignored);
            }
            continue;
        }
        if (kind == std::filesystem::file_type::regular && Elf::isAppImage(path))
            found.push_back(path);
    }
}

// The program file an entry starts, resolved to the file its processes run.
std::optional<std::string> ownProgramCandidate(const DesktopEntry::Entry& entry) {
    if (!entry.program)
        return std::nullopt;
    std::error_code error;
    auto resolved = std::filesystem::canonical(*entry.program, error);
    if (error)
        return std::nullopt;
    return resolved.string();
}

struct Candidate {
    DesktopEntry::Entry entry;
    const AppInventory::Root* root = nullptr;
};

constexpr std::string_view iconExtensions[]{".png", ".svg", ".svgz", ".xpm"};

// The names of the icons the system's icon themes and pixmaps carry: a name one of them has is
// the system's or a package's, whatever copy of it the user's folders hold.
void systemIconNames(const std::string& folder, int depth, std::set<std::string>& names) {
    for (const auto& name : DirectoryWalker::entryNames(folder).value_or(std::vector<std::string>())) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < 4)
                systemIconNames(path, depth + 1, names);
            continue;
        }
        for (auto extension : iconExtensions)
            if (name.size() > extension.size() && name.ends_with(extension))
                names.insert(name.substr(0, name.size() - extension.size()));
    }
}

} // namespace

std::vector<AppInventory::Root> AppInventory::defaultRoots() {
    const std::string system = systemFolder();
    const std::filesystem::path dataHome = SystemFolders::applicationSupport();
    const std::filesystem::path home = homeFolder();
    std::vector<Root> roots{{dataHome / "applications", Root::Kind::entries, true, false}};
    for (const auto& installation : Flatpak::installations(dataHome, system))
        roots.push_back({installation.exports(), Root::Kind::flatpakExports, installation.user, false});
    for (const auto& dir : dataDirs()) {
        // Flatpak's own exports are listed above, with their installation.
        if (dir.ends_with("/flatpak/exports/share") || std::filesystem::path(dir) == dataHome)
            continue;
        roots.push_back(
            {std::filesystem::path(system + dir) / "applications", Root::Kind::entries, false, false});
    }
    roots.push_back({home / "Applications", Root::Kind::appImages, true, true});
    roots.push_back({home / "AppImages", Root::Kind::appImages, true, true});
    roots.push_back({home / ".local/bin", Root::Kind::appImages, true, false});
    return roots;
}

void AppInventory::overrideSystemFolder(std::optional<std::string> folder) {
    std::lock_guard lock(overrideMutex);
    systemFolderOverride = std::move(folder);
}

void AppInventory::overrideHomeFolder(std::optional<std::string> folder) {
    std::lock_guard lock(overrideMutex);
    homeFolderOverride = std::move(folder);
}

std::string AppInventory::homeFolder() {
    std::lock_guard lock(overrideMutex);
    return homeFolderOverride.value_or(SafetyRules::home());
}

std::string AppInventory::systemPath(std::string_view path) {
    const auto folder = systemFolder();
    if (!folder.empty() && isUnder(std::string(path), folder))
        return std::string(path.substr(folder.size()));
    return std::string(path);
}

const std::optional<std::string>& AppInventory::ownBundleIdentifier() {
    static const std::optional<std::string> identifier{std::string(ownIdentifier)};
    return identifier;
}

bool AppInventory::isCoreDesktopApp(std::string_view id) {
    const std::string lowered = PathText::lowered(std::string(id));
    return std::find(std::begin(coreDesktopApps), std::end(coreDesktopApps), lowered) !=
           std::end(coreDesktopApps);
}

std::vector<std::string> AppInventory::programPaths(const std::string& resolved) {
    std::vector<std::string> paths{resolved};
    for (std::string_view folder :
         {"/usr/bin/", "/usr/sbin/", "/usr/lib/", "/usr/lib32/", "/usr/lib64/", "/usr/libx32/"})
        if (resolved.starts_with(folder))
            paths.push_back(resolved.substr(4));
    return paths;
}

bool AppInventory::isOwnProgram(const std::string& resolved, const std::optional<std::string>& package,
                                const std::map<std::string, std::string>& owners) {
    bool ownedByPackage = false;
    for (const auto& path : programPaths(resolved)) {
        auto owner = owners.find(path);
        if (owner == owners.end())
            continue;
        if (!package || owner->second != *package)
            return false;
        ownedByPackage = true;
    }
    return package ? ownedByPackage : true;
}

bool AppInventory::isInterpreter(std::string_view fileName) {
    const std::string lowered = PathText::lowered(fileName);
    return isLaunchWrapper(fileName) ||
           std::any_of(std::begin(interpreters), std::end(interpreters),
                       [&](std::string_view name) { return isNamed(lowered, name); });
}

std::string AppInventory::programNameOf(const DesktopEntry::Entry& entry) {
    std::string name = std::filesystem::path(entry.programName).filename().string();
    if (!isInterpreter(name))
        return name;
    if (isLaunchWrapper(name))
        return {};
    bool skipNext = false;
    for (const auto& word : entry.arguments) {
        if (skipNext) {
            skipNext = false;
            continue;
        }
        if (word.empty() || isOneOf(word, inlineCode) || word.starts_with('%') ||
            word.find("://") != std::string::npos)
            return {};
        if (word.starts_with('-')) {
            skipNext = isOneOf(word, optionsWithValue);
            continue;
        }
        // env's assignments come before the program it starts.
        if (word.find('=') != std::string::npos && word.find('/') == std::string::npos)
            continue;
        const std::string script = std::filesystem::path(word).filename().string();
        if (isLaunchWrapper(script))
            return {};
        if (isInterpreter(script))
            continue;
        // A script's extension is not its name; a Java class's dots are.
        const std::filesystem::path scriptPath(script);
        return isOneOf(PathText::lowered(scriptPath.extension().string()), scriptExtensions)
                   ? scriptPath.stem().string()
                   : script;
    }
    return {};
}

bool AppInventory::programGoesWithEntry(const std::string& resolved, bool userEntry,
                                        const std::string& home) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(resolved, error) || SafetyRules::isDenied(resolved) ||
        isInterpreter(std::filesystem::path(resolved).filename().string()))
        return false;
    if (Elf::isAppImage(resolved))
        return true;
    return userEntry && !home.empty() && isUnder(resolved, SafetyRules::standardize(home));
}

AppInventory::AppInventory(std::shared_ptr<AppDatabase> db)
    : AppInventory(std::move(db), defaultRoots(), ownBundleIdentifier()) {}

AppInventory::AppInventory(std::shared_ptr<AppDatabase> db, std::vector<Root> roots,
                           std::optional<std::string> ownBundleId, Packages packages,
                           std::vector<std::string> desktops)
    : db_(std::move(db)), roots_(std::move(roots)), ownBundleId_(std::move(ownBundleId)),
      packageDb_(std::move(packages)), desktops_(std::move(desktops)) {}

int AppInventory::refresh(std::stop_token stop, const Progress& progress) {
    const std::string stamp = Clock::now();
    std::unordered_map<std::string, InstalledApp> stored;
    db_->read([&](Connection& connection) {
        for (auto& app : connection.fetchAll<InstalledApp>())
            stored.emplace(app.bundleId, std::move(app));
    });

    // Only rows under a root that could be read may be taken as gone: an unreadable or missing
    // root says nothing about the applications it held.
    std::vector<std::string> listedRoots;
    // Every entry of an id, in order of precedence.
    std::map<std::string, std::vector<Candidate>> byId;
    std::vector<std::filesystem::path> appImages;
    // The system's entries and the programs entries start, for the package database.
    std::vector<std::string> askedPaths;
    for (const auto& root : roots_) {
        if (stop.stop_requested())
            throw Cancelled();
        if (root.kind == Root::Kind::appImages) {
            bool listed = false;
            appImagesIn(root.url, root.oneLevelDeep, appImages, listed);
            if (listed)
                listedRoots.push_back(SafetyRules::standardize(root.url.string()));
            continue;
        }
        auto listing = DesktopEntry::list(root.url);
        if (!listing)
            continue;
        listedRoots.push_back(SafetyRules::standardize(root.url.string()));
        for (const auto& item : *listing) {
            if (stop.stop_requested())
                throw Cancelled();
            auto entry = DesktopEntry::read(item.path, item.id, desktops_);
            if (!entry)
                continue;
            if (!root.user && root.kind == Root::Kind::entries)
                askedPaths.push_back(entry->path);
            // Whose its program is, asked in the same batch.
            if (auto program = ownProgramCandidate(*entry))
                for (auto& path : programPaths(*program))
                    askedPaths.push_back(std::move(path));
            byId[item.id].push_back({std::move(*entry), &root});
        }
    }

    packageList_ = packageDb_.all();
    const auto owners = packageDb_.owners(askedPaths);
    std::vector<std::filesystem::path> metainfoFolders;
    for (const auto& dir : dataDirs())
        metainfoFolders.emplace_back(std::filesystem::path(systemFolder() + dir) / "metainfo");

    std::map<std::string, InstalledApp> found;
    details_.clear();
    auto keep = [&](InstalledApp record, Details details) {
        if (ownBundleId_ && *ownBundleId_ == record.bundleId)
            return;
        if (auto earlier = stored.find(record.bundleId); earlier != stored.end()) {
            record.resourcesBytes = earlier->second.resourcesBytes;
            record.createdAt = earlier->second.createdAt;
            record.glintFeedUrl = earlier->second.glintFeedUrl;
            record.updateJson = earlier->second.updateJson;
        }
        std::string name = record.name;
        details_.insert_or_assign(record.bundleId, std::move(details));
        found.insert_or_assign(record.bundleId, std::move(record));
        if (progress)
            progress(name);
    };
    auto lastUse = [](const std::optional<Date>& date) -> std::optional<std::string> {
        if (!date)
            return std::nullopt;
        return Clock::string(*date);
    };

    // An icon goes with an application only when it is the application's alone: no other shown
    // entry names it and no system icon theme carries it.
    std::map<std::string, int> iconUsers;
    for (const auto& [id, candidates] : byId)
        if (const auto& entry = candidates.front().entry; entry.shown && entry.icon)
            ++iconUsers[*entry.icon];
    std::optional<std::set<std::string>> systemIcons;
    auto ownIcon = [&](const std::optional<std::string>& icon) -> std::optional<std::string> {
        if (!icon || icon->empty() || icon->find('/') != std::string::npos || iconUsers[*icon] > 1)
            return std::nullopt;
        if (!systemIcons) {
            systemIcons.emplace();
            for (const auto& dir : dataDirs()) {
                systemIconNames(systemFolder() + dir + "/icons", 0, *systemIcons);
                systemIconNames(systemFolder() + dir + "/pixmaps", 4, *systemIcons);
            }
        }
        if (systemIcons->contains(*icon))
            return std::nullopt;
        return icon;
    };

    // AppImages first: their integrated entries belong to them and are not listed on their own.
    struct Image {
        std::filesystem::path file;
        std::string path;
        const Candidate* entry = nullptr;
    };
    std::vector<Image> images;
    std::set<std::string> integrated;
    for (const auto& image : appImages) {
        if (stop.stop_requested())
            throw Cancelled();
        const std::string path = SafetyRules::standardize(image.string());
        if (SafetyRules::isDenied(path))
            continue;
        const std::string resolved = resolvedPath(image);
        const Candidate* entry = nullptr;
        for (const auto& [id, candidates] : byId) {
            const auto& first = candidates.front();
            if (first.root->user && first.root->kind == Root::Kind::entries && first.entry.program &&
                resolvedPath(*first.entry.program) == resolved) {
                entry = &first;
                integrated.insert(id);
                break;
            }
        }
        images.push_back({image, path, entry});
    }
    // An AppImage without an entry is known by its file name. Copies of one file name in several
    // folders are each an application of their own: the copy stored under the name keeps it (else
    // the one nearest a root), and every other copy is named with its folder as well.
    std::map<std::string, std::vector<const Image*>> byFileName;
    for (const auto& image : images)
        if (!image.entry) {
            auto& copies = byFileName[image.file.filename().string()];
            if (std::none_of(copies.begin(), copies.end(),
                             [&](const Image* copy) { return copy->path == image.path; }))
                copies.push_back(&image);
        }
    std::map<std::string, std::string> plainIdHolder;
    for (const auto& [fileName, copies] : byFileName) {
        if (copies.size() < 2)
            continue;
        const Image* holder = nullptr;
        if (auto earlier = stored.find(fileName); earlier != stored.end())
            for (const auto* copy : copies)
                if (copy->path == earlier->second.path)
                    holder = copy;
        if (!holder)
            holder = *std::min_element(copies.begin(), copies.end(), [](const Image* a, const Image* b) {
                return std::count(a->path.begin(), a->path.end(), '/') <
                       std::count(b->path.begin(), b->path.end(), '/');
            });
        plainIdHolder[fileName] = holder->path;
    }
    const std::string home = SafetyRules::standardize(homeFolder());
    for (const auto& [image, path, entry] : images) {
        if (stop.stop_requested())
            throw Cancelled();
        const std::string fileName = image.filename().string();
        std::string id = entry ? entry->entry.id : fileName;
        if (auto holder = plainIdHolder.find(fileName);
            !entry && holder != plainIdHolder.end() && holder->second != path) {
            const std::string folder = PathText::parent(path);
            const bool inHome = !home.empty() && (folder == home || isUnder(folder, home));
            id += " (" + (inHome ? "~" + folder.substr(home.size()) : folder) + ")";
        }
        auto named = AppImageName::parse(fileName);
        auto version = entry && entry->entry.appImageVersion ? entry->entry.appImageVersion : named.version;
        InstalledApp record(std::move(id), entry ? entry->entry.name : named.name, path, std::move(version),
                            sizeOf(image), 0, lastUse(accessTime(image)), std::nullopt, std::nullopt,
                            InstalledApp::Store::appimage, false, Elf::is32BitOnly(image), false,
                            std::nullopt, std::nullopt, std::nullopt, stamp);
        Details details;
        // The name it keeps its folders under, also when its entry calls it otherwise.
        details.programName = named.name;
        if (entry) {
            details.icon = ownIcon(entry->entry.icon);
            details.integratedEntry = SafetyRules::standardize(entry->entry.path);
        }
        keep(std::move(record), std::move(details));
    }

    // How many shown applications start each program.
    std::map<std::string, int> startedBy;
    for (const auto& [id, candidates] : byId)
        if (candidates.front().entry.shown && !integrated.contains(id))
            if (auto program = ownProgramCandidate(candidates.front().entry))
                ++startedBy[*program];

    for (const auto& [id, candidates] : byId) {
        if (stop.stop_requested())
            throw Cancelled();
        // The entry of highest precedence decides whether the desktop shows the application at
        // all: a user's copy marked Hidden hides the system's entry as well.
        const Candidate& shown = candidates.front();
        if (!shown.entry.shown || integrated.contains(id))
            continue;
        // Who installed it: the first entry that a package manager or Flatpak put there; a user's
        // edited copy of a packaged entry does not make the package the user's.
        const Candidate* source = &shown;
        for (const auto& candidate : candidates) {
            if (candidate.root->kind == Root::Kind::flatpakExports || owners.contains(candidate.entry.path) ||
                candidate.entry.snapName) {
                source = &candidate;
                break;
            }
        }
        const auto& entry = source->entry;
        const std::string path = SafetyRules::standardize(entry.path);
        if (source->root->user && SafetyRules::isDenied(path))
            continue;

        Details details;
        details.programName = programNameOf(entry);
        InstalledApp::Store store = InstalledApp::Store::direct;
        std::optional<std::string> version;
        int64_t bytes = 0;
        std::optional<Date> used;
        std::optional<std::string> vendor;
        std::string appId = id;
        bool is32bit = false;
        if (source->root->kind == Root::Kind::flatpakExports || entry.flatpakId) {
            store = InstalledApp::Store::flatpak;
            appId = entry.flatpakId.value_or(id);
            // exports/share/applications lies three levels below the installation folder.
            Flatpak::Installation installation{source->root->url.parent_path().parent_path().parent_path(),
                                               source->root->user};
            if (auto folder = installation.app(appId)) {
                bytes = sizeOf(*folder);
                used = accessTime(*folder / "current/active/metadata");
                const std::filesystem::path own[] = {*folder / "current/active/files/share/metainfo",
                                                     *folder / "current/active/files/share/appdata",
                                                     *folder / "current/active/export/share/metainfo"};
                if (auto meta = AppMetainfo::find(appId, own)) {
                    vendor = meta->vendor;
                    version = meta->version;
                }
            }
        } else if (entry.snapName) {
            store = InstalledApp::Store::snap;
            const std::string system = systemFolder();
            bytes = Snaps::bytes(*entry.snapName, system.empty() ? "/" : system);
            version = Snaps::version(*entry.snapName, system.empty() ? "/" : system);
        } else if (auto owner = owners.find(entry.path); owner != owners.end()) {
            details.package = owner->second;
            store = InstalledApp::Store::package;
            if (auto package = packageList_.find(owner->second); package != packageList_.end()) {
                version = package->second.version;
                bytes = package->second.installedBytes;
                if (package->second.isSystem())
                    store = InstalledApp::Store::system;
            }
        } else {
            bytes = sizeOf(entry.path);
            // A package, Flatpak or snap puts its icons in its own places; an entry no one
            // installed may have put its icon into the user's icon folders.
            details.icon = ownIcon(entry.icon);
            // The program goes with its entry only when no other entry starts it: two launchers
            // of one program (a profile each) share it.
            if (auto program = ownProgramCandidate(entry);
                program &&
                programGoesWithEntry(*program,
                                     source->root->user && source->root->kind == Root::Kind::entries,
                                     homeFolder()) &&
                startedBy[*program] == 1)
                details.ownProgram = *program;
        }
        // The desktop's own tools, wherever the system put their entries.
        if (!source->root->user && source->root->kind == Root::Kind::entries && isCoreDesktopApp(id))
            store = InstalledApp::Store::system;
        if (store != InstalledApp::Store::flatpak) {
            // An interpreter's or shared launcher's access time is not this application's use,
            // nor is its word size the application's: both are known only of its own program.
            auto program = store == InstalledApp::Store::snap ? std::nullopt : ownProgramCandidate(entry);
            if (program && isOwnProgram(*program, details.package, owners)) {
                used = accessTime(*program);
                is32bit = Elf::is32BitOnly(*program);
            }
            if (auto meta = AppMetainfo::find(id, metainfoFolders))
                vendor = meta->vendor;
        }
        const bool isSystem = store == InstalledApp::Store::system;
        InstalledApp record(appId, shown.entry.name, path, version, bytes, 0, lastUse(used), vendor,
                            std::nullopt, store, isSystem, is32bit, false, std::nullopt, std::nullopt,
                            std::nullopt, stamp);
        keep(std::move(record), std::move(details));
    }

    db_->write(stop, [&](Connection& connection) {
        for (auto& [bundleId, record] : found) {
            connection.execute("DELETE FROM installed_app WHERE path = ? AND bundle_id <> ?", record.path,
                               record.bundleId);
            connection.save(record);
        }
        auto gone = connection.fetchAll<InstalledApp>("WHERE seen_at < ?", stamp);
        for (const auto& app : gone) {
            bool underListedRoot =
                std::any_of(listedRoots.begin(), listedRoots.end(),
                            [&](const std::string& root) { return isUnder(app.path, root); });
            if (!underListedRoot)
                continue;
            connection.execute("UPDATE app_resource SET is_leftover = 1 WHERE app_bundle_id = ?",
                               app.bundleId);
            connection.deleteOne<InstalledApp>(app.bundleId);
        }
    });
    return static_cast<int>(found.size());
}

} // namespace kestrova
