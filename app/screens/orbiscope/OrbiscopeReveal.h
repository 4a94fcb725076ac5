// Shows an item in the desktop's file manager: the freedesktop FileManager1 interface over the
// session bus selects it there; without one, the folder holding it is opened.
// To replace with the window's platform reveal once that exists.
#pragma once

#include <QString>

namespace kestrova::app::OrbiscopeReveal {

void show(const QString& path);

} // namespace kestrova::app::OrbiscopeReveal
