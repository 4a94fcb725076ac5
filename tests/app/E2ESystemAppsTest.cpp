/*
 * Tests the verdict on system applications, first on hand-made lists and then on lists read back
 * from a real scan. The verdict compares the listed rows with what the inventory found: system
 * apps named by the default ignore rules must be absent, other system apps must be listed and
 * locked, and entries the desktop hides must not appear. The scan test plants applications in
 * temporary folders, runs the scanner into an in-memory database and turns its findings and
 * installed apps into the two lists the check takes.
 */
#include "e2e/E2ESystemApps.h"
#include "e2e/E2EFixtures.h"

#include "apps/AppInventory.h"
#include "apps/ApplicationsScanner.h"
#include "database/AppDatabase.h"
#include "models/Finding.h"
#include "models/InstalledApp.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestrova::app {
namespace {

using App = E2ESystemApps::App;

TEST(E2ESystemAppsTest, FailsOnAListedRuleHiddenOrUnlockedSystemAppOrAnEntryTheDesktopHides) {
    // The values are the path, the system mark and the lock, in that order.
    const App mine{"/home/me/Applications/Tool.AppImage", false, false};
    const App files{"/usr/share/applications/org.gnome.Nautilus.desktop", true, true};
    const App settings{"/usr/share/applications/org.gnome.Settings.desktop", true, true};
    const App terminal{"/usr/share/applications/org.gnome.Terminal.desktop", true, true};
    App unlockedTerminal = terminal;
    unlockedTerminal.locked = false;
    // The row does not say it is the system's; the inventory does.
    App unmarkedTerminal = unlockedTerminal;
    // The found list still has this path as a system app, so a missing mark on the row must not
    // let an unlocked one pass.
    unmarkedTerminal.isSystem = false;
    const App hiddenHelper{
        "/home/me/.local/share/applications/" + std::string(E2ESystemApps::hiddenEntryName), false, false};
    const std::vector<App> found{mine, files, settings, terminal};
    struct Case {
        const char* label;
        std::vector<App> listed, found;
        bool ok;
    } cases[] = {
        {"hidden and locked as the rules say", {mine, terminal}, found, true},
        {"a system application the rules name listed", {mine, files, terminal}, found, false},
        {"nothing of the system was found", {mine}, {mine}, false},
        {"no system application shown to be locked", {mine}, found, false},
        {"a system application unlocked", {mine, unlockedTerminal}, found, false},
        {"unlocked and not marked on its row", {mine, unmarkedTerminal}, found, false},
        {"an entry the desktop hides listed", {mine, terminal, hiddenHelper}, found, false},
        {"only the system's listed", {terminal}, found, false},
        {"nothing listed", {}, {files}, false},
    };
    for (const auto& c : cases) {
        auto verdict = E2ESystemApps::check(c.listed, c.found);
        EXPECT_EQ(verdict.ok, c.ok) << c.label << ": " << verdict.detail;
    }
    // Nautilus and Settings were found but are not listed, so the rules count as working. Terminal
    // is the one system app shown, and it is unlocked, which gives 1 shown and 1 unlocked.
    EXPECT_EQ(E2ESystemApps::check({mine, unlockedTerminal}, found).detail,
              "2 apps listed, system ones hidden by the default Ignore List rules: true, other system ones "
              "locked: 1 shown, 1 unlocked, an entry the desktop hides listed: false");
}

// The real scan over what the run plants: the user's entry and AppImage are listed, the desktop's
// file manager and settings are hidden by the default rules; rules pointed elsewhere let them
// through, which the check then fails; an inventory that reads nothing fails it too.
TEST(E2ESystemAppsTest, TheRunsApplicationsAreReadAndTheSystemOnesHidden) {
    struct Case {
        const char* label;
        bool rulesPointElsewhere;
        bool plantUserApps;
        bool ok;
    } cases[] = {{"default rules", false, true, true},
                 {"rules pointed elsewhere", true, true, false},
                 {"nothing of the user's to read", false, false, false}};
    for (const auto& c : cases) {
        test::TempDir system("system-root"), home("home");
        // Has to come before the scan, which then takes its system applications from this case's
        // temporary folder.
        AppInventory::overrideSystemFolder(system.path().string());
        E2ESystemApps::write(system.path().string());
        if (c.plantUserApps)
            E2EFixtures::writeApplications(home / ".local/share", home.path());
        using Kind = AppInventory::Root::Kind;
        // The places the scan reads: the user's desktop entries, the system's entries and the
        // user's AppImages. They have to match the folders the fixtures write to, or the count of
        // found apps below is wrong.
        std::vector<AppInventory::Root> roots{
            {home / ".local/share/applications", Kind::entries, true, false},
            {system / "usr/share/applications", Kind::entries, false, false},
            {home / "Applications", Kind::appImages, true, true}};
        auto db = AppDatabase::inMemory();
        if (c.rulesPointElsewhere)
            db->write({}, [](Connection& connection) {
                // Keeps the default rules but changes what they match: a value "abc" becomes
                // "elsewhere.abc". This has to happen before the scan, which applies the rules.
                connection.execute(
                    "UPDATE ignore_rule SET value = 'elsewhere.' || value WHERE is_default = 1");
            });
        // The session is stored before the scan, and its id is used below to pick out the findings
        // of this scan.
        ScanSession session(Module::applications, std::nullopt, false);
        db->write({}, [&](Connection& connection) { connection.insert(session); });
        ApplicationsScanner(db, roots, AppInventory::ownBundleIdentifier(), home.path(), {},
                            Packages(home / "no-dpkg"))
            .scan({}, session, {});
        // The override is set through a static call and outlives this loop, so it is taken back
        // once the scan has ended. Later tests would otherwise still look in this case's folder.
        AppInventory::overrideSystemFolder(std::nullopt);

        std::vector<App> listed, found;
        for (const auto& finding : db->read([&](Connection& connection) {
                 return connection.fetchAll<Finding>("WHERE session_id = ? AND category = 'app'", session.id);
             })) {
            // A finding without the mark, or with one that is not a boolean, counts as unmarked.
            // The type is tested first because reading another JSON type as bool throws.
            auto marked = finding.metaValue("is_system");
            listed.push_back(
                {finding.path, marked && marked->is_boolean() && marked->get<bool>(), finding.locked});
        }
        for (const auto& app :
             db->read([](Connection& connection) { return connection.fetchAll<InstalledApp>(); }))
            found.push_back({app.path, app.isSystem});
        // The planted system gives three apps, and the user's entry and AppImage two more. Hidden
        // apps stay in the inventory, so the count is 5 whether or not the rules match.
        EXPECT_EQ(found.size(), c.plantUserApps ? 5u : 3u) << c.label;
        EXPECT_EQ(E2ESystemApps::check(listed, found).ok, c.ok) << c.label;
        if (c.ok) {
            std::set<std::string> names;
            for (const auto& finding : db->read([](Connection& connection) {
                     return connection.fetchAll<Finding>("WHERE category = 'app'");
                 }))
                names.insert(finding.displayName);
            // Of the five apps found, the two system ones named by the default rules are missing
            // here, which leaves three names.
            EXPECT_EQ(names, (std::set<std::string>{"Fixture Notes", "Fixture Viewer", "Terminal"}));
        }
    }
}

} // namespace
} // namespace kestrova::app
