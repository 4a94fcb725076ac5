// The system startup items the helper removes for an administrator: files directly in
// /etc/xdg/autostart (autostart entries), /etc/systemd/system and /etc/systemd/user (service
// units), nothing else. What the folder says an item is, and whether its text is one.
#pragma once

#include "SystemdUnits.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::StartupItemFile {

// No entry or unit comes near this; a larger file is not read.
inline constexpr size_t maxBytes = 1024 * 1024;

struct Folder {
    std::string path;        // standardized
    std::string_view suffix; // ".desktop" or ".service"
    SystemdUnits::Scope scope; // how its units are disabled (entries need nothing)
};

// The three folders below `root` ("" for the system itself).
std::vector<Folder> foldersBelow(std::string_view root);

// The folder `parent` is, when it is one of `folders`.
std::optional<Folder> folderOf(std::string_view parent, const std::vector<Folder>& folders);

// The name the log gives the item when the text is one of its kind: an autostart entry's first
// group is "[Desktop Entry]"; a unit has a "[Service]" section. Nothing otherwise.
std::optional<std::string> itemName(std::string_view fileName, std::string_view suffix,
                                    std::string_view text);

} // namespace kestrova::StartupItemFile
