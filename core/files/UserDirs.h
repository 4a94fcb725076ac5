// The user's named folders as the desktop keeps them in user-dirs.dirs: a Downloads folder
// renamed or translated there is where the user's downloads are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::UserDirs {

// The folder `key` (such as "XDG_DOWNLOAD_DIR") names in the user-dirs.dirs file `file`, read as
// GLib reads it: a quoted value starting with "$HOME" (taken below `home`) or with "/", the last
// such line winning, one trailing slash dropped. Nothing when the file or a usable line is missing.
std::optional<std::string> lookup(const std::string& file, std::string_view key, const std::string& home);

// The Downloads folder of a scan home given without a trailing separator. The user's own home
// reads the file in the XDG configuration folder; another scan home reads its own ".config". A
// missing entry, or one naming the home itself (the desktop's way of turning a folder off),
// gives "Downloads" below the home.
std::string downloads(const std::string& home);

} // namespace kestrova::UserDirs
