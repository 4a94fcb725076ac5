// How the desktop recognises the main program: the icon its windows and its tray entry show, and the
// name of the desktop entry a Wayland compositor matches its windows to (the entry and the icon are
// installed from packaging/).
#pragma once

#include <QIcon>

namespace kestrova::app {

// The desktop entry's name without ".desktop"; the icon has the same name in the icon theme.
inline constexpr char desktopEntryId[] = "com.vellorquadin.quorvanel";

// The installed icon from the desktop's icon theme, else the copy built into the program (a run from
// the build tree, or an install prefix the desktop does not search).
QIcon applicationIcon();

// Gives every window the application icon and announces the desktop entry. Call once, after the
// application object exists and before the first window is created.
void applyDesktopIdentity();

} // namespace kestrova::app
