// The rules of the main window that are decisions rather than drawing: which sidebar modules show
// the results dot, whether the tray monitor is shown, and the "Modules" menu.
#pragma once

#include "design/AppModule.h"
#include "state/ModuleRun.h"

#include <QPointer>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::app::WindowRules {

// The modules whose run shows results with at least one finding ticked, in sidebar order.
std::vector<design::AppModule> badgeModules(const std::map<design::AppModule, QPointer<ModuleRun>>& runs);
// A scripted run never shows the tray monitor; otherwise a stored Boolean decides, and anything
// else (nothing stored, another type) means shown.
bool menuInserted(bool headless, std::optional<bool> storedMenuEnabled);

struct MenuItem {
    design::AppModule module;
    std::string title;
    std::string shortcut; // "Ctrl+1" .. "Ctrl+9"
    bool operator==(const MenuItem&) const = default;
};
std::vector<MenuItem> modulesMenu();

} // namespace kestrova::app::WindowRules
