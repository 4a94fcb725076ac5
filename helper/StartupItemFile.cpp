/*
 * Maps the three startup folders to the file suffix and systemd scope that go with them, and
 * decides from a file's text whether it is an item of that kind. The text is scanned line by line
 * without being copied, and the result is the file's own name.
 */
#include "StartupItemFile.h"

namespace kestrova::StartupItemFile {
namespace {

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::vector<Folder> foldersBelow(std::string_view root) {
    // For "/" the base is empty, so the paths do not begin with "//" and still match a
    // standardized parent.
    const std::string base(root == "/" ? std::string_view() : root);
    return {{base + "/etc/xdg/autostart", ".desktop", SystemdUnits::Scope::system},
            {base + "/etc/systemd/system", ".service", SystemdUnits::Scope::system},
            {base + "/etc/systemd/user", ".service", SystemdUnits::Scope::global}};
}

std::optional<Folder> folderOf(std::string_view parent, const std::vector<Folder>& folders) {
    for (const auto& folder : folders)
        if (folder.path == parent)
            return folder;
    return std::nullopt;
}

std::optional<std::string> itemName(std::string_view fileName, std::string_view suffix,
                                    std::string_view text) {
    const bool desktop = suffix == ".desktop";
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A semicolon starts a comment in units only; in a desktop entry such a line counts as
        // content and leads to a refusal below.
        if (line.empty() || line.front() == '#' || (!desktop && line.front() == ';'))
            continue;
        if (desktop) {
            // Desktop entries put the group first, before any key.
            if (line != "[Desktop Entry]")
                return std::nullopt;
            return std::string(fileName);
        }
        // Other sections and keys are passed over, so "[Unit]" may come first.
        if (line == "[Service]")
            return std::string(fileName);
    }
    return std::nullopt;
}

} // namespace kestrova::StartupItemFile
