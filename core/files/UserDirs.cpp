#include "files/UserDirs.h"

#include "files/SafetyRules.h"
#include "platform/SystemFolders.h"

#include <fstream>

namespace kestrova::UserDirs {
namespace {

void skipBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

} // namespace

// GLib caches both the home and the configuration folder for the life of the process, so its
// g_get_user_special_dir cannot answer for a scan home or for a test's own folders; this reads
// the file by the same rules instead.
std::optional<std::string> lookup(const std::string& file, std::string_view key, const std::string& home) {
    std::ifstream in(file, std::ios::binary);
    std::optional<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view rest(line);
        skipBlanks(rest);
        if (!rest.starts_with(key))
            continue;
        rest.remove_prefix(key.size());
        skipBlanks(rest);
        if (!rest.starts_with('='))
            continue;
        rest.remove_prefix(1);
        skipBlanks(rest);
        if (!rest.starts_with('"'))
            continue;
        rest.remove_prefix(1);
        const bool belowHome = rest.starts_with("$HOME");
        if (belowHome)
            rest.remove_prefix(5);
        else if (!rest.starts_with('/'))
            continue;
        auto quote = rest.rfind('"');
        if (quote == std::string_view::npos)
            continue;
        rest = rest.substr(0, quote);
        if (rest.ends_with('/'))
            rest.remove_suffix(1);
        found = belowHome ? home + (rest.empty() || rest.front() == '/' ? "" : "/") + std::string(rest)
                          : std::string(rest);
    }
    return found;
}

std::string downloads(const std::string& home) {
    const bool ownHome = SafetyRules::standardize(home) == SafetyRules::home();
    const std::string config = ownHome ? SystemFolders::config().string() : home + "/.config";
    auto folder = lookup(config + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR", home);
    if (!folder || folder->empty() || SafetyRules::standardize(*folder) == SafetyRules::standardize(home))
        return home + "/Downloads";
    return SafetyRules::standardize(*folder);
}

} // namespace kestrova::UserDirs
