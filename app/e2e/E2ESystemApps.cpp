#include "e2e/E2ESystemApps.h"

#include "e2e/E2EText.h"

#include "apps/AppInventory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace kestrova::app::E2ESystemApps {
namespace {

namespace fs = std::filesystem;

std::string infoPlist(std::string_view identifier, std::string_view name) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" +
           std::string(identifier) + "</string>\n\t<key>CFBundleName</key>\n\t<string>" + std::string(name) +
           "</string>\n</dict>\n</plist>\n";
}

void writeBundle(const fs::path& bundle, std::string_view identifier, std::string_view name) {
    fs::create_directories(bundle / "Contents"); // throws on failure
    std::ofstream file(bundle / "Contents/Info.plist", std::ios::binary);
    file << infoPlist(identifier, name);
    if (!file.flush())
        throw std::system_error(errno, std::generic_category(), "couldn't write " + bundle.string());
}

bool startsWith(const std::string& path, std::string_view prefix) {
    return AppInventory::systemPath(path).starts_with(prefix);
}

} // namespace

void write(const std::string& folder) {
    writeBundle(fs::path(folder) / std::string(utilityApp), "com.example.helperutility", "Helper Utility");
    writeBundle(fs::path(folder) / std::string(systemApp), "com.example.calculator", "Calculator");
}

bool isHiddenPlace(std::string_view path) {
    const std::string text(path);
    return startsWith(text, "/System/Applications/") || startsWith(text, "/Applications/Utilities/");
}

Verdict check(const std::vector<std::string>& listed, const std::vector<std::string>& found) {
    const std::set<std::string> shown(listed.begin(), listed.end());
    const bool hiddenListed = std::any_of(listed.begin(), listed.end(), isHiddenPlace);
    const auto hidden = std::count_if(found.begin(), found.end(), [&](const std::string& path) {
        return isHiddenPlace(path) && !shown.contains(path);
    });
    const bool noSystemListed = std::none_of(
        listed.begin(), listed.end(), [](const std::string& path) { return startsWith(path, "/System/"); });
    return {!listed.empty() && !hiddenListed && hidden > 0,
            std::to_string(listed.size()) +
                " apps listed, system ones hidden by the default Ignore List rules: " +
                E2EText::boolean(noSystemListed)};
}

} // namespace kestrova::app::E2ESystemApps
