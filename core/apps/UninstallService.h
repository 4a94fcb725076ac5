// Removes the applications and leftovers the user ticked in one scan: quits a running
// application, moves its bundle and its Library files to the Trash, moves leftover files there,
// logs every item, and brings the database in line with what is gone in one final write.
#pragma once

#include "database/AppDatabase.h"
#include "models/CleanupRun.h"
#include "models/ScanSession.h"
#include "cleanup/CleanProgressEvent.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

namespace kestrova {

class Trash;

class UninstallService {
public:
    using Progress = std::function<void(const CleanProgressEvent&)>;

    // How long a running application is given to quit after it was asked to.
    static constexpr std::chrono::milliseconds terminateTimeout{5000};
    static constexpr std::chrono::milliseconds pollInterval{100};

    static constexpr const char* appIsRunningText = "app is running";
    static constexpr const char* resourcesUnreadableText = "couldn't read the application's files: ";

    explicit UninstallService(std::shared_ptr<AppDatabase> db);
    // For fixtures: the Trash to move into and a shorter quit wait.
    UninstallService(std::shared_ptr<AppDatabase> db, std::shared_ptr<const Trash> trash,
                     std::chrono::milliseconds quitTimeout = terminateTimeout);

    // Returns the run as finally stored. A stop ends the run before the next item with status
    // cancelled; the final write still happens. Throws the database's errors of the selection,
    // the run's insert and the final write.
    CleanupRun uninstall(std::stop_token stop, const ScanSession& session, const Progress& progress = {});

    // Asks every running instance of the bundle to quit and waits up to `timeout`; true when one
    // is still running at the end. Nothing stronger than SIGTERM is ever sent.
    static bool isStillRunning(const std::filesystem::path& bundle,
                               std::chrono::milliseconds timeout = terminateTimeout);

private:
    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<const Trash> trash_;
    std::chrono::milliseconds quitTimeout_;
};

} // namespace kestrova
