/*
 * Looks up the fixed texts of each module in one table whose row number is the enum value. The
 * enum, allCases and the table must therefore keep the same order, and a new module needs an entry
 * in all three. The returned views point at string literals and stay valid for the whole run.
 */
#include "design/AppModule.h"

#include <cstddef>

namespace kestrova::design::AppModules {
namespace {

struct Row {
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbol;
    std::string_view tintToken;
};

// In the order of allCases.
constexpr std::array<Row, 9> rows = {{
    {"omnisweep", "Omnisweep", "sparkles", "tintOmnisweep"},
    {"cleanup", "Cleanup", "trash", "tintCleanup"},
    {"protection", "Protection", "shield.lefthalf.filled", "tintProtection"},
    {"performance", "Performance", "bolt", "tintPerformance"},
    {"applications", "Applications", "square.grid.2x2", "tintApplications"},
    {"heapwise", "Heapwise", "doc.on.doc", "tintClutter"},
    {"orbiscope", "Orbiscope", "circle.hexagongrid", "tintOrbiscope"},
    {"myTools", "My Tools", "wrench.and.screwdriver", "tintActivity"},
    {"myActivity", "My Activity", "chart.line.uptrend.xyaxis", "tintActivity"},
}};

// The index is not checked, so the value must be one of the enumerators. A row out of place would
// give a module another's texts without any error.
const Row& row(AppModule module) {
    return rows[static_cast<std::size_t>(module)];
}

} // namespace

std::string_view rawValue(AppModule module) {
    return row(module).rawValue;
}
std::string_view title(AppModule module) {
    return row(module).title;
}
std::string_view symbol(AppModule module) {
    return row(module).symbol;
}
std::string_view tintToken(AppModule module) {
    return row(module).tintToken;
}
// The enum counts from 0: omnisweep gives 1 and myActivity, at 8, gives 9. A tenth module would no
// longer fit a single digit.
int shortcutDigit(AppModule module) {
    return static_cast<int>(module) + 1;
}

std::optional<AppModule> fromRawValue(std::string_view text) {
    for (AppModule module : allCases)
        if (rawValue(module) == text)
            return module;
    return std::nullopt;
}

} // namespace kestrova::design::AppModules
