// What the application state builds its work from: the database, the helper client, the probes and
// one factory per scanner and service, each made anew for one job. The program uses the system's;
// tests hand in scanners and services rooted in fixture folders.
#pragma once

#include "apps/ApplicationsScanner.h"
#include "apps/UninstallService.h"
#include "cleanup/CleanupService.h"
#include "cleanup/RunRecovery.h"
#include "clutter/ClutterScanner.h"
#include "database/AppDatabase.h"
#include "diskmap/OrbiscopeScanner.h"
#include "helperclient/HelperClient.h"
#include "junk/CleanupScanner.h"
#include "protection/DefinitionsService.h"
#include "protection/MalwareScanner.h"
#include "startup/PerformanceScanner.h"
#include "startup/PerformanceService.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrova::app {

class AppStore;
class UserDefaults;

struct AppEnvironment {
    template <class T> using Factory = std::function<std::unique_ptr<T>(std::shared_ptr<AppDatabase>)>;
    template <class T>
    using HelperFactory =
        std::function<std::unique_ptr<T>(std::shared_ptr<AppDatabase>, std::shared_ptr<HelperClient>)>;

    // Runs on a worker thread; `inMemory` for the scripted runs.
    std::function<std::shared_ptr<AppDatabase>(bool inMemory)> openDatabase;
    // Whether the process that holds the database folder is a program of this session finishing
    // its close (it says so on the session bus); asked on a worker while a start waits for it.
    // Unset: never.
    std::function<bool()> closingHere;
    // Sets right the runs the last session of the program left half-done; runs on a worker before
    // the database is handed to anything else; the stop is the program's end. Unset:
    // RunRecovery::afterCrash (tests hold it up).
    std::function<RunRecovery::Result(AppDatabase&, const std::filesystem::path& logFolder, std::stop_token)>
        recoverRuns;
    // The definitions service over an open database; `scripted` asks for the network-free one.
    std::function<std::shared_ptr<DefinitionsService>(std::shared_ptr<AppDatabase>, bool scripted)>
        definitions;
    std::shared_ptr<HelperClient> helper;
    // The user's preferences; the standard store when none is given.
    UserDefaults* defaults = nullptr;
    // The user's home folder, where the Heapwise and Orbiscope folders start.
    std::filesystem::path home;
    // The folder run-log files are written to.
    std::filesystem::path logFolder;
    // Reads KESTROVA_E2E_HOME; separate so tests need not change the process environment.
    std::function<std::optional<std::string>()> e2eHome;

    Factory<CleanupScanner> cleanupScanner;
    Factory<MalwareScanner> malwareScanner;
    Factory<PerformanceScanner> performanceScanner;
    Factory<ApplicationsScanner> applicationsScanner;
    Factory<ClutterScanner> clutterScanner;
    Factory<OrbiscopeScanner> orbiscopeScanner;
    HelperFactory<CleanupService> cleanupService;
    Factory<UninstallService> uninstallService;
    HelperFactory<PerformanceService> performanceService;
    // Whether the user's Trash can take these items now (Trash::hasRoomFor); unset: it can.
    std::function<bool(const std::vector<std::string>& paths)> trashHasRoom;

    // Replaces the start of the system monitor's loop in normal runs (tests leave it unstarted).
    std::function<void(AppStore&)> startMonitors;
    // The two scripted runs; started by boot() when their folder variable is set. They belong to
    // the scripted-run modes, which plug themselves in here.
    std::function<void(AppStore&, std::filesystem::path)> screenshotRun;
    std::function<void(AppStore&, std::filesystem::path)> e2eRun;

    // The real system: the standard database, the installed helper, the user's folders.
    static AppEnvironment system();
};

} // namespace kestrova::app
