// The end-to-end run deletes and rebuilds its scan home and its clutter folder. Before anything is
// written or removed, this guard decides whether the folders it was given are safe to treat so:
// never the user's home, nothing above it, nothing relative to wherever the program was started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app::E2EGuard {

// The file the run keeps in its scan home, so that a later run knows a folder left behind by a run
// that was cut short as its own.
inline constexpr std::string_view homeMarker = ".kestrova-e2e-home";

struct Inputs {
    std::optional<std::string> runDirectory;      // KESTROVA_E2E as set, absent when unset
    std::optional<std::string> scanHome;          // KESTROVA_E2E_HOME as set
    std::vector<std::filesystem::path> realHomes; // the user's home as HOME and the account give it
};

// The reason to refuse the run (the detail of its failed "HARNESS" check), or nothing when the run
// may go ahead. An existing scan home is taken only when it is an empty folder or one an earlier
// run left with its marker in it: any other folder holds someone's files.
std::optional<std::string> refusal(const Inputs& inputs);

// The inputs of this process: the two variables, $HOME and the account's home directory.
Inputs fromEnvironment();

// Whether the run directory itself may receive the report: set, not empty, absolute, and neither
// the root folder nor the user's home or a folder above it.
bool runDirectoryUsable(const Inputs& inputs);

} // namespace kestrova::app::E2EGuard
