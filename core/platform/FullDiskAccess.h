// Whether the program may read every file of the user. Linux has no such permission gate, so it is
// always granted here; the probe that tells it on systems with the gate works from a list of
// probe files (the first one present must open for reading).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kestrova {

class FullDiskAccess {
public:
    static constexpr const char* settingsLink =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

    // The bookmarks file in the real home folder, then the privacy database.
    static const std::vector<std::string>& probes();

    // True on Linux.
    static bool isGranted();
    // The probe: the first path that exists decides; it must open for reading.
    static bool isGranted(std::span<const std::string> probes);

    // There is no settings pane for it on Linux: nothing to open.
    static void openSystemSettings();
};

} // namespace kestrova
