// Where the program keeps its own files and whose home it is: the freedesktop places that stand
// in for Application Support and the Logs folders.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace kestrova::SystemFolders {

// $HOME, else the password database entry of the current uid.
std::filesystem::path home();
uid_t uid();
// The current uid's login name from the password database; empty when it has none.
std::string userName();

// $XDG_DATA_HOME, default HOME/.local/share (the Application Support stand-in).
std::filesystem::path applicationSupport();
// $XDG_STATE_HOME/Wox Quorvanel, default HOME/.local/state/Wox Quorvanel (the run-log folder).
std::filesystem::path logs();
// $XDG_CONFIG_HOME, default HOME/.config.
std::filesystem::path config();
// $XDG_CACHE_HOME, default HOME/.cache (the user's Caches folder).
std::filesystem::path caches();

} // namespace kestrova::SystemFolders
