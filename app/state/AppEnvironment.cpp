/*
 * Wires the application state to the real system: system() fills an AppEnvironment with callables
 * that AppStore and its jobs invoke later. The scanner and service factories build a new object on
 * each call around the database the caller passes in, so none of them keeps one open. Scripted
 * runs are told apart in two ways: by a flag given to openDatabase and definitions, and by the
 * home folder variable that the performance factories read.
 */
#include "state/AppEnvironment.h"

#include "cleanup/LogExport.h"
#include "e2e/E2EFixtures.h"
#include "platform/SingleInstance.h"
#include "platform/SystemFolders.h"
#include "platform/Trash.h"
#include "protection/HTTPDefinitionsClient.h"
#include "protection/MockDefinitionsClient.h"

#include <cstdlib>

namespace kestrova::app {
namespace {

// The scripted runs' feed address: never fetched (their client has no network).
constexpr const char* scriptedFeedURL = "mock://definitions";

} // namespace

AppEnvironment AppEnvironment::system() {
    AppEnvironment environment;
    // A start calls this again while another process holds the database folder, so it keeps
    // nothing between calls.
    environment.openDatabase = [](bool inMemory) {
        return inMemory ? AppDatabase::inMemory() : AppDatabase::onDisk();
    };
    environment.closingHere = [] { return SingleInstance::closingHere(); };
    environment.definitions = [](std::shared_ptr<AppDatabase> db, bool scripted) {
        // Read in both modes, as the program's own configuration is checked either way.
        auto bundleURL = DefinitionsService::fromBundle();
        if (scripted)
            return std::make_shared<DefinitionsService>(
                std::move(db), std::make_shared<MockDefinitionsClient>(E2EFixtures::mockDefinitions()),
                std::string(scriptedFeedURL));
        return std::make_shared<DefinitionsService>(std::move(db), std::make_shared<HTTPDefinitionsClient>(),
                                                    bundleURL);
    };
    environment.helper = std::make_shared<HelperClient>();
    environment.home = SystemFolders::home();
    environment.logFolder = LogExport::folder();
    // An unset variable gives nullopt, but one set to nothing gives an empty string; AppStore's
    // constructor takes only a value that begins with "/".
    environment.e2eHome = []() -> std::optional<std::string> {
        const char* value = std::getenv("KESTROVA_E2E_HOME");
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    environment.cleanupScanner = [](auto db) { return std::make_unique<CleanupScanner>(db); };
    environment.malwareScanner = [](auto db) { return std::make_unique<MalwareScanner>(db); };
    // The capture copies the reader, so it must be assigned above first: an empty copy would throw
    // when called. Replacing environment.e2eHome afterwards does not change this factory.
    environment.performanceScanner = [e2eHome = environment.e2eHome](auto db) {
        // A scripted run reads the startup items of its own home, never the user's.
        return std::make_unique<PerformanceScanner>(db, PerformanceScanner::Places::system(e2eHome()));
    };
    environment.applicationsScanner = [](auto db) { return std::make_unique<ApplicationsScanner>(db); };
    environment.clutterScanner = [](auto db) { return std::make_unique<ClutterScanner>(db); };
    environment.orbiscopeScanner = [](auto db) { return std::make_unique<OrbiscopeScanner>(db); };
    environment.cleanupService = [](auto db, std::shared_ptr<HelperClient> helper) {
        return std::make_unique<CleanupService>(db, helper);
    };
    environment.uninstallService = [](auto db) { return std::make_unique<UninstallService>(db); };
    environment.trashHasRoom = [](const std::vector<std::string>& paths) { return Trash().hasRoomFor(paths); };
    environment.performanceService = [e2eHome = environment.e2eHome](auto db,
                                                                     std::shared_ptr<HelperClient> helper) {
        // A scripted run removes from the folders its scan read, never the user's.
        auto places = PerformanceService::systemEnvironment();
        // Only the launch folders are swapped; the other places stay the system's.
        if (auto scripted = e2eHome())
            places.launchFolders = PerformanceScanner::launchFoldersFor(scripted);
        return std::make_unique<PerformanceService>(db, helper, std::move(places));
    };
    // recoverRuns, defaults and startMonitors stay unset, so AppStore uses
    // RunRecovery::afterCrash, the standard preferences and its own monitor start.
    return environment;
}

} // namespace kestrova::app
