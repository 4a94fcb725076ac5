// The system half of the Applications check: the run places the desktop's own applications where
// a system keeps them (below the inventory's system folder override, inside its throw-away home),
// and beside the user's applications an entry the desktop hides. The check fails when a system
// application the default rules name is listed, when none was hidden, when a system application
// they don't name is listed without its lock, or when the hidden entry is listed: rules that hide
// nothing or locks that lock nothing cannot pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app::E2ESystemApps {

// Where the run places them, relative to the scan home; the inventory's system folder override.
inline constexpr std::string_view systemFolder = "system-root";
// Below that folder: the desktop's file manager and settings, which the default rules hide, and
// its terminal, which they don't: it is listed, locked.
inline constexpr std::string_view fileManagerEntry = "usr/share/applications/org.gnome.Nautilus.desktop";
inline constexpr std::string_view settingsEntry = "usr/share/applications/org.gnome.Settings.desktop";
inline constexpr std::string_view terminalEntry = "usr/share/applications/org.gnome.Terminal.desktop";
// The file name of the user's entry marked NoDisplay, which no list of applications shows.
inline constexpr std::string_view hiddenEntryName = "kestrova-e2e-hidden-helper.desktop";

// Writes the three desktop entries below `folder` (the system folder override).
void write(const std::string& folder);

struct App {
    std::string path;
    // Listed: the inventory judged it part of the system (the row's "is_system"); found: the
    // inventory's own judgement.
    bool isSystem = false;
    // Listed only: the row is locked.
    bool locked = false;
};

struct Verdict {
    bool ok = false;
    std::string detail;
};

// "F03-E2" from the listed applications and every application the scan's inventory found:
// passes when some of the user's are listed, none of them the hidden entry, every system one among them
// locked and at least one such shown, and at least one system application found is not listed.
Verdict check(const std::vector<App>& listed, const std::vector<App>& found);

} // namespace kestrova::app::E2ESystemApps
