/*
 * Computes the main window's decisions from arguments and the table of modules alone, keeping no
 * state, so a caller has to ask again when its inputs change.
 */
#include "WindowRules.h"

namespace kestrova::app::WindowRules {

using design::AppModule;

std::vector<AppModule> badgeModules(const std::map<AppModule, QPointer<ModuleRun>>& runs) {
    std::vector<AppModule> badges;
    // The order comes from allCases, not from the map, which sorts by the enum's values.
    for (auto module : design::AppModules::allCases) {
        auto found = runs.find(module);
        // A module missing from the map and one whose run has been destroyed both become nullptr
        // here and are skipped.
        const ModuleRun* run = found == runs.end() ? nullptr : found->second.data();
        if (run == nullptr)
            continue;
        if (run->phase() == ModuleRun::Phase::results && run->snapshot() &&
            run->snapshot()->selectedCount() >= 1)
            badges.push_back(module);
    }
    return badges;
}

bool menuInserted(bool headless, std::optional<bool> storedMenuEnabled) {
    if (headless)
        return false;
    return storedMenuEnabled.value_or(true);
}

std::vector<MenuItem> modulesMenu() {
    std::vector<MenuItem> items;
    for (auto module : design::AppModules::allCases)
        items.push_back({module, std::string(design::AppModules::title(module)),
                         "Ctrl+" + std::to_string(design::AppModules::shortcutDigit(module))});
    return items;
}

} // namespace kestrova::app::WindowRules
