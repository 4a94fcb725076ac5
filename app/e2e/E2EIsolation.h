// An end-to-end run changes settings, writes run logs and may move things to the Trash. Started
// first in main, before any thread or store exists, this points the process's XDG folders at a
// private scratch folder, so none of that reaches the user's own settings, logs or Trash, and the
// user's own settings (say, an excluded category) cannot skew the run either.
#pragma once

#include <filesystem>
#include <optional>

namespace kestrova::app::E2EMode {

// Does nothing unless this process is an end-to-end run (KESTROVA_E2E set, KESTROVA_SCREENSHOTS
// not). Returns the private folder; nothing when it is no such run or the folder can't be made.
std::optional<std::filesystem::path> isolateUserFolders();
// The folder isolateUserFolders() made in this process, for the run to remove at its end.
std::optional<std::filesystem::path> isolatedFolder();

} // namespace kestrova::app::E2EMode
