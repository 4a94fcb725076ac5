/*
 * Plants desktop entries for system applications, then judges what a scan made of them. write()
 * has to run before that scan; check() touches no files and only compares the two lists it is
 * given, matching applications by path. Its verdict carries the counts behind it, so a failure can
 * be read from the detail text.
 */
#include "e2e/E2ESystemApps.h"

#include "e2e/E2EText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace kestrova::app::E2ESystemApps {
namespace {

namespace fs = std::filesystem;

void writeEntry(const fs::path& file, std::string_view name, std::string_view program) {
    fs::create_directories(file.parent_path()); // throws on failure
    std::ofstream out(file, std::ios::binary);
    out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << program << " %U\n";
    // A stream that failed to open or to write stays failed, so this one test after the flush
    // catches both.
    if (!out.flush())
        throw std::system_error(errno, std::generic_category(), "couldn't write " + file.string());
}

} // namespace

void write(const std::string& folder) {
    // Their programs are not installed here; the desktop lists an entry only when its program is.
    writeEntry(fs::path(folder) / std::string(fileManagerEntry), "Files", "true");
    writeEntry(fs::path(folder) / std::string(settingsEntry), "Settings", "true");
    writeEntry(fs::path(folder) / std::string(terminalEntry), "Terminal", "true");
}

Verdict check(const std::vector<App>& listed, const std::vector<App>& found) {
    std::set<std::string> shown, system;
    for (const auto& app : listed)
        shown.insert(app.path);
    for (const auto& app : found)
        if (app.isSystem)
            system.insert(app.path);
    // Either source is enough: a row that lost its own flag but that the inventory calls system
    // must still be locked.
    auto isSystem = [&](const App& app) { return app.isSystem || system.contains(app.path); };
    // With Files, Settings and Terminal found as system and only Terminal listed, hidden is 2 and
    // systemShown is 1.
    const auto hidden = std::count_if(system.begin(), system.end(),
                                      [&](const std::string& path) { return !shown.contains(path); });
    const auto systemShown = std::count_if(listed.begin(), listed.end(), isSystem);
    const auto systemUnlocked = std::count_if(listed.begin(), listed.end(),
                                              [&](const App& app) { return isSystem(app) && !app.locked; });
    const std::string hiddenSuffix = "/" + std::string(hiddenEntryName);
    const bool hiddenEntryListed = std::any_of(
        listed.begin(), listed.end(), [&](const App& app) { return app.path.ends_with(hiddenSuffix); });
    const bool userListed =
        std::any_of(listed.begin(), listed.end(), [&](const App& app) { return !isSystem(app); });
    // The two the default rules name are never listed, whatever else is.
    const bool namedListed = std::any_of(listed.begin(), listed.end(), [](const App& app) {
        // The slash makes the match begin at a folder name, whatever folder the scan home is.
        return app.path.ends_with("/" + std::string(fileManagerEntry)) ||
               app.path.ends_with("/" + std::string(settingsEntry));
    });
    // Both hidden and systemShown must be above zero, otherwise an empty scan or a list without
    // system rows would pass with nothing unlocked.
    return {userListed && hidden > 0 && !namedListed && systemShown > 0 && systemUnlocked == 0 &&
                !hiddenEntryListed,
            std::to_string(listed.size()) +
                " apps listed, system ones hidden by the default Ignore List rules: " +
                E2EText::boolean(hidden > 0 && !namedListed) + ", other system ones locked: " +
                std::to_string(systemShown) + " shown, " + std::to_string(systemUnlocked) +
                " unlocked, an entry the desktop hides listed: " + E2EText::boolean(hiddenEntryListed)};
}

} // namespace kestrova::app::E2ESystemApps
