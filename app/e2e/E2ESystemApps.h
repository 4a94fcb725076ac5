// The "system ones hidden" half of the Applications check: the run places the desktop's own
// applications where a system keeps them (below the inventory's system folder override, inside
// its throw-away home), and the check fails when one of them is listed or when none was hidden,
// so rules that hide nothing cannot pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app::E2ESystemApps {

// Where the run places them, relative to the scan home; the inventory's system folder override.
inline constexpr std::string_view systemFolder = "system-root";
// Below that folder: the desktop's file manager and settings, which the default rules hide.
inline constexpr std::string_view fileManagerEntry = "usr/share/applications/org.gnome.Nautilus.desktop";
inline constexpr std::string_view settingsEntry = "usr/share/applications/org.gnome.Settings.desktop";

// Writes the two desktop entries below `folder` (the system folder override).
void write(const std::string& folder);

struct App {
    std::string path;
    // The inventory judged it part of the system.
    bool isSystem = false;
};

struct Verdict {
    bool ok = false;
    std::string detail;
};

// "F03-E2" from the listed applications and every application the scan's inventory found:
// passes when some are listed, none of them a system one, and at least one system application
// found is not listed.
Verdict check(const std::vector<App>& listed, const std::vector<App>& found);

} // namespace kestrova::app::E2ESystemApps
