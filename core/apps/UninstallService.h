// Removes the applications and leftovers the user ticked in one scan: quits a running
// application, moves an AppImage or the user's own entry to the Trash or has the package manager
// or Flatpak uninstall it, moves its files and leftover files to the Trash, logs every item, and
// brings the database in line with what is gone in one final write.
#pragma once

#include "database/AppDatabase.h"
#include "models/CleanupRun.h"
#include "models/Finding.h"
#include "models/InstalledApp.h"
#include "software/Flatpak.h"
#include "software/PackageKit.h"
#include "software/Packages.h"
#include "platform/RunningApps.h"
#include "models/ScanSession.h"
#include "removal/CleanProgressEvent.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrova {

class Trash;

// What removes applications the Trash cannot: the system's own by default.
struct UninstallEngines {
    Flatpak flatpak;
    PackageKit packageKit;
    Packages packages;
    std::filesystem::path snapProgram = "/usr/bin/snap";
};

class UninstallService {
public:
    using Progress = std::function<void(const CleanProgressEvent&)>;

    // How long a running application is given to quit after it was asked to.
    static constexpr std::chrono::milliseconds terminateTimeout{5000};
    static constexpr std::chrono::milliseconds pollInterval{100};

    static constexpr const char* appIsRunningText = "app is running";
    static constexpr const char* resourcesUnreadableText = "couldn't read the application's files: ";
    static constexpr const char* noPackageText = "no installed package owns ";
    static constexpr const char* noSnapText = "no snap is named in ";
    // A ticked leftover that an installed application uses by the time of the removal.
    static constexpr const char* usedByAnotherAppText = "another app uses it";

    using Engines = UninstallEngines;

    explicit UninstallService(std::shared_ptr<AppDatabase> db);
    // For fixtures: the Trash to move into, a shorter quit wait and the removal engines.
    UninstallService(std::shared_ptr<AppDatabase> db, std::shared_ptr<const Trash> trash,
                     std::chrono::milliseconds quitTimeout = terminateTimeout, Engines engines = Engines());

    // Returns the run as finally stored. A stop ends the run before the next item with status
    // cancelled, or between two entries of a folder it empties around what stays (that item is
    // recorded as partly moved, and its finding keeps what is left); the final write still
    // happens. Throws the database's errors of the selection, the run's insert and the final
    // write, and RunFailed (DiskReserve::fullDuringRunText) when the disk left no room to record
    // more; what the run did is then in its journal for the next start. `forGood` deletes what
    // would go to the Trash (the user was told the Trash has no room for it).
    CleanupRun uninstall(std::stop_token stop, const ScanSession& session, const Progress& progress = {},
                         bool forGood = false);

    // Asks every one of the instances to quit and waits up to `timeout`; true when one is still
    // running at the end. Nothing stronger than SIGTERM is ever sent.
    static bool isStillRunning(const std::vector<RunningApps::Instance>& instances,
                               std::chrono::milliseconds timeout = terminateTimeout);

private:
    struct Removal {
        bool ok = false;
        std::string message;
    };
    std::vector<RunningApps::Instance> instancesOf(const Finding& finding, InstalledApp::Store store,
                                                   const std::string& bundleId) const;
    Removal removeThroughManager(const Finding& finding, InstalledApp::Store store,
                                 const std::string& bundleId) const;
    Removal removeSnap(const std::string& name) const;

    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<const Trash> trash_;
    std::chrono::milliseconds quitTimeout_;
    Engines engines_;
};

} // namespace kestrova
