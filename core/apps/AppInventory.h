// Keeps the table of installed applications in step with what the desktop offers: one row per
// application, read from its desktop entry, its package, its Flatpak or its AppImage, and the
// files of applications that have gone away flagged as leftovers.
#pragma once

#include "database/AppDatabase.h"
#include "platform/Clock.h"
#include "software/DesktopEntry.h"
#include "software/Packages.h"
#include "models/InstalledApp.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class AppInventory {
public:
    struct Root {
        enum class Kind {
            // An "applications" folder of desktop entries.
            entries,
            // A Flatpak installation's exported entries.
            flatpakExports,
            // A folder of AppImages (and its sub-folders, one level down, when asked).
            appImages,
        };
        std::filesystem::path url;
        Kind kind = Kind::entries;
        // The user's own: the user may remove what it holds without an administrator.
        bool user = false;
        bool oneLevelDeep = false;
        bool operator==(const Root&) const = default;
    };

    // What the leftover finder and the uninstall service need beyond the stored row.
    struct Details {
        // The program the entry starts, as written ("code"); an AppImage's name without its
        // version and architecture ("Lumenpad" of Lumenpad-1.0-x86_64.AppImage).
        std::string programName;
        // The icon name of an AppImage's or an unpackaged entry's own, when no other shown entry
        // names it and no system icon theme carries it.
        std::optional<std::string> icon;
        // An AppImage's desktop entry written when it was integrated into the menu.
        std::optional<std::string> integratedEntry;
        std::optional<std::string> package;
        // The program an entry no package owns starts, when it goes with the entry: an AppImage,
        // or a program in the user's home started by the user's own entry. Without it, removing
        // such an entry removes the launcher only.
        std::optional<std::string> ownProgram;
    };

    using Progress = std::function<void(const std::string& name)>;

    // In order of precedence (the first entry of an id wins, as on every desktop): the user's
    // entries, the user's and the system's Flatpak exports, $XDG_DATA_DIRS, then the AppImage
    // folders ~/Applications, ~/AppImages and ~/.local/bin.
    static std::vector<Root> defaultRoots();
    // Moves the folder that stands for "/" in the system roots (the end-to-end run's stand-in
    // below its throw-away home); nothing: "/" again. Takes effect for inventories made afterwards.
    static void overrideSystemFolder(std::optional<std::string> folder);
    // The same for the home folder whose AppImage folders and ~/.var/app are read.
    static void overrideHomeFolder(std::optional<std::string> folder);
    static std::string homeFolder();
    // A path as the rules that name system places see it: below the override folder, the path
    // from "/" it stands for; any other path unchanged.
    static std::string systemPath(std::string_view path);
    // The desktop-file id of the running program.
    static const std::optional<std::string>& ownBundleIdentifier();
    // The desktop's own applications that no user should remove (file manager, settings,
    // terminal, software centre): their ids, lowercase.
    static bool isCoreDesktopApp(std::string_view id);
    // The paths dpkg may list for the program file at `resolved` (a canonical path): the path
    // itself and, where /usr is merged, the older path the package installed it under.
    static std::vector<std::string> programPaths(const std::string& resolved);
    // Whether the program file at `resolved` is the application's own and not an interpreter or
    // runtime it shares with others (python3, sh, env, java, a common electron): for an
    // application of `package`, that package installed it; for any other, no package did.
    // `owners` holds what Packages::owners said of programPaths(resolved).
    static bool isOwnProgram(const std::string& resolved, const std::optional<std::string>& package,
                             const std::map<std::string, std::string>& owners);

    // Whether a program of this file name runs what it is handed (sh, python3, java, env) or starts
    // another application (flatpak, snap, xdg-open): it is no application's own, and its name is
    // no application's.
    static bool isInterpreter(std::string_view fileName);
    // The name the application an entry starts may keep its folders under: the program's file
    // name, or for an interpreter the script's name without its extension ("backup-docs" of
    // "bash ~/bin/backup-docs.sh"); nothing for inline code or a launch wrapper.
    static std::string programNameOf(const DesktopEntry::Entry& entry);

    // Whether the program file at `resolved` (a canonical path) goes with the entry that starts
    // it, the entry being no package's: an AppImage, or a file below `home` started by the user's
    // own entry (`userEntry`). An interpreter or runtime (python3, sh, java) never goes, nor a
    // protected path.
    static bool programGoesWithEntry(const std::string& resolved, bool userEntry, const std::string& home);

    explicit AppInventory(std::shared_ptr<AppDatabase> db);
    AppInventory(std::shared_ptr<AppDatabase> db, std::vector<Root> roots,
                 std::optional<std::string> ownBundleId, Packages packages = Packages(),
                 std::vector<std::string> desktops = DesktopEntry::currentDesktops());

    // Reads every root, saves one row per application and drops the rows of applications no
    // longer found, flagging their files as leftovers. Calls `progress` with the name of every
    // application kept. Returns the number of rows saved. Throws Cancelled (writing nothing) and
    // the database's errors.
    int refresh(std::stop_token stop, const Progress& progress = {});

    // The facts of the last refresh beyond the rows, by application id.
    const std::map<std::string, Details>& details() const { return details_; }
    // The packages dpkg knows, as the last refresh read them.
    const std::map<std::string, Packages::Package>& packages() const { return packageList_; }

    const std::vector<Root>& roots() const { return roots_; }

private:
    std::shared_ptr<AppDatabase> db_;
    std::vector<Root> roots_;
    std::optional<std::string> ownBundleId_;
    Packages packageDb_;
    std::vector<std::string> desktops_;
    std::map<std::string, Details> details_;
    std::map<std::string, Packages::Package> packageList_;
};

} // namespace kestrova
