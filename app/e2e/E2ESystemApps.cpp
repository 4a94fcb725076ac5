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
    if (!out.flush())
        throw std::system_error(errno, std::generic_category(), "couldn't write " + file.string());
}

} // namespace

void write(const std::string& folder) {
    // Their programs are not installed here; the desktop lists an entry only when its program is.
    writeEntry(fs::path(folder) / std::string(fileManagerEntry), "Files", "true");
    writeEntry(fs::path(folder) / std::string(settingsEntry), "Settings", "true");
}

Verdict check(const std::vector<App>& listed, const std::vector<App>& found) {
    std::set<std::string> shown;
    for (const auto& app : listed)
        shown.insert(app.path);
    const bool systemListed =
        std::any_of(listed.begin(), listed.end(), [](const App& app) { return app.isSystem; });
    const auto hidden = std::count_if(found.begin(), found.end(), [&](const App& app) {
        return app.isSystem && !shown.contains(app.path);
    });
    return {!listed.empty() && !systemListed && hidden > 0,
            std::to_string(listed.size()) +
                " apps listed, system ones hidden by the default Ignore List rules: " +
                E2EText::boolean(!systemListed)};
}

} // namespace kestrova::app::E2ESystemApps
