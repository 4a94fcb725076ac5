#include "e2e/E2ESystemApps.h"

#include "apps/AppInventory.h"
#include "apps/ApplicationsScanner.h"
#include "database/AppDatabase.h"
#include "models/Finding.h"
#include "models/InstalledApp.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

// The system folder override for one scope.
struct SystemFolderIn {
    test::TempDir folder{"system-root"};
    SystemFolderIn() { AppInventory::overrideSystemFolder(folder.path().string()); }
    ~SystemFolderIn() { AppInventory::overrideSystemFolder(std::nullopt); }
    std::string at(std::string_view relative) const { return (folder / std::string(relative)).string(); }
};

TEST(E2ESystemAppsTest, FailsWhenAHiddenApplicationIsListedOrNoneWasHidden) {
    SystemFolderIn system;
    const std::string mine = "/home/me/Applications/Sample.app";
    const std::string utility = system.at(E2ESystemApps::utilityApp);
    const std::string calculator = system.at(E2ESystemApps::systemApp);
    const std::string prefix = " apps listed, system ones hidden by the default Ignore List rules: ";
    struct Case {
        const char* label;
        std::vector<std::string> listed, found;
        bool ok;
        std::string detail;
    } cases[] = {
        {"hidden as the rules say", {mine}, {mine, utility, calculator}, true, "1" + prefix + "true"},
        {"a hidden application listed",
         {mine, utility},
         {mine, utility, calculator},
         false,
         "2" + prefix + "true"},
        {"a system application listed",
         {mine, calculator},
         {mine, utility, calculator},
         false,
         "2" + prefix + "false"},
        {"nothing in a hidden place was found", {mine}, {mine}, false, "1" + prefix + "true"},
        {"nothing listed", {}, {utility}, false, "0" + prefix + "true"},
        // The real places count as well when no override is in force for them.
        {"a real utility listed",
         {mine, "/Applications/Utilities/Disk.app"},
         {mine, utility},
         false,
         "2" + prefix + "true"},
    };
    for (const auto& c : cases) {
        auto verdict = E2ESystemApps::check(c.listed, c.found);
        EXPECT_EQ(verdict.ok, c.ok) << c.label;
        EXPECT_EQ(verdict.detail, c.detail) << c.label;
    }
}

// The real scan over the placed applications: the default rules hide both, and rules that point
// elsewhere let them through, which the check then fails.
TEST(E2ESystemAppsTest, TheDefaultRulesHideThePlacedApplications) {
    SystemFolderIn system;
    E2ESystemApps::write(system.folder.path().string());
    struct Case {
        const char* label;
        bool rulesPointElsewhere;
        bool ok;
    } cases[] = {{"default rules", false, true}, {"rules pointed elsewhere", true, false}};
    for (const auto& c : cases) {
        auto db = AppDatabase::inMemory();
        if (c.rulesPointElsewhere)
            db->write({}, [](Connection& connection) {
                connection.execute(
                    "UPDATE ignore_rule SET value = '/Elsewhere' || value WHERE is_default = 1");
            });
        ScanSession session(Module::applications, std::nullopt, false);
        db->write({}, [&](Connection& connection) { connection.insert(session); });
        ApplicationsScanner(db).scan({}, session, {});

        std::vector<std::string> listed, found;
        for (const auto& finding : db->read([&](Connection& connection) {
                 return connection.fetchAll<Finding>("WHERE session_id = ? AND category = 'app'", session.id);
             }))
            listed.push_back(finding.path);
        for (const auto& app :
             db->read([](Connection& connection) { return connection.fetchAll<InstalledApp>(); }))
            found.push_back(app.path);
        // One application of the user's own, so the list is not empty either way.
        listed.push_back("/home/me/Applications/Sample.app");
        EXPECT_EQ(found.size(), 2u) << c.label;
        EXPECT_EQ(E2ESystemApps::check(listed, found).ok, c.ok) << c.label;
    }
}

} // namespace
} // namespace kestrova::app
