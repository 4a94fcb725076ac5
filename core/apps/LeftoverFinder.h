// Knows where an application keeps its files in the user's XDG folders: lists them for an
// installed application, finds those of applications removed before, and turns the recorded
// files of removed applications into leftover findings of a scan.
#pragma once

#include "database/AppDatabase.h"
#include "files/IgnoreList.h"
#include "models/AppResource.h"
#include "models/ScanSession.h"
#include "software/Packages.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class LeftoverFinder {
public:
    struct Location {
        // One of the user's XDG folders, or ~/.var/app.
        std::filesystem::path folder;
        AppResource::Kind kind;
        // Entries may also match by the application's name and its program's name.
        bool matchesAppName;
    };

    // What is known of the application beyond its id and name.
    struct Hints {
        // The program its entry starts ("code" keeps its settings in ~/.config/Code).
        std::string programName;
        // The icon name of an AppImage's integrated entry, and that entry.
        std::optional<std::string> icon;
        std::optional<std::string> integratedEntry;
        // The program that goes with an entry no package owns (AppInventory::Details::ownProgram).
        std::optional<std::string> program;
    };

    // A name match needs at least this many characters (of its key): "Go" or "qt" would take
    // folders that belong to everyone.
    static constexpr size_t minimumNameLength = 3;

    // The user's real home and XDG folders, never a scripted run's folder.
    explicit LeftoverFinder(std::shared_ptr<AppDatabase> db);
    LeftoverFinder(std::shared_ptr<AppDatabase> db, const std::filesystem::path& home);

    // ~/.config, ~/.local/share, ~/.cache, ~/.local/state (as the XDG variables set them, below
    // `home` when they are unset) and ~/.var/app.
    std::vector<Location> locations() const;
    // Whether an entry of the user's folders belongs to the desktop itself and so to no
    // application, whatever its name (lowercase).
    static bool isDesktopOwn(std::string_view loweredName);

    // The application's own files in the user's folders, each path once, in the order of
    // `locations()`, then its autostart entry, then an AppImage's integrated entry and icons, then
    // the program that goes with its entry. What `ignored` holds is neither listed nor counted in
    // the size of a folder that holds it.
    // Reads the file system only; throws Cancelled.
    std::vector<AppResource> collectResources(std::stop_token stop, const std::string& bundleId,
                                              const std::string& appName, const Hints& hints = {},
                                              const IgnoreList* ignored = nullptr) const;

    // Leftovers of applications removed before any scan saw them: ~/.var/app folders of Flatpaks
    // that are installed nowhere, and the user's files of packages dpkg still lists as
    // "config-files". `installed` are the ids and program names of every installed application,
    // never taken as removed. The rows come back flagged as leftovers.
    std::vector<AppResource> collectOrphans(std::stop_token stop, const std::set<std::string>& installed,
                                            const std::map<std::string, Packages::Package>& packages) const;

    // Writes one group per removed application (named by its bundle identifier) with a finding
    // for each of its recorded files still present that no installed application uses
    // (FilesInUse), and deletes the records of files that are gone; all in one transaction at the
    // end. Throws Cancelled and the database's errors.
    void scanLeftovers(std::stop_token stop, const ScanSession& session) const;

    // What a folder name and an application's name are compared by: lowercase, without spaces,
    // "-" and "_", so "Pocket Notes" owns ~/.config/pocket-notes and ~/.cache/PocketNotes.
    static std::string nameKey(std::string_view name);

    // The finding metadata: {"bundle_id":"...","resource_kind":"..."}.
    static std::string metadata(std::string_view bundleId, AppResource::Kind kind);

    const std::string& home() const { return home_; }

private:
    std::shared_ptr<AppDatabase> db_;
    std::string home_;
    std::string configHome_;
    std::string dataHome_;
    std::string cacheHome_;
    std::string stateHome_;
};

} // namespace kestrova
