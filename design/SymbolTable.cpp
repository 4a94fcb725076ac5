#include "design/SymbolTable.h"

#include <array>

namespace kestrova::design::SymbolTable {
namespace {

// Sorted by nothing in particular: grouped by where the names come from.
constexpr std::array symbols = std::to_array<Symbol>({
    // the modules
    {"sparkles", "auto_awesome", 0xe65f},
    {"trash", "delete_outline", 0xe92e},
    {"shield.lefthalf.filled", "security", 0xe32a},
    {"bolt", "bolt", 0xea0b},
    {"square.grid.2x2", "grid_view", 0xe9b0},
    {"doc.on.doc", "content_copy", 0xe14d},
    {"circle.hexagongrid", "", 0, "circle.hexagongrid.svg"},
    {"wrench.and.screwdriver", "handyman", 0xf10b},
    {"chart.line.uptrend.xyaxis", "show_chart", 0xe6e1},
    // controls, tiles, cards, rows
    {"checkmark", "check", 0xe5ca},
    {"minus", "remove", 0xe15b},
    {"lock.fill", "lock", 0xe897},
    {"xmark", "close", 0xe5cd},
    {"exclamationmark.triangle.fill", "warning", 0xe002},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"info.circle.fill", "info", 0xe88e},
    // An application: the launcher's grid of apps, not a bare square that reads as a check box.
    {"app.fill", "apps", 0xe5c3},
    {"checkmark.shield.fill", "verified_user", 0xe8e8},
    {"lock.shield", "", 0, "lock.shield.svg"},
    {"star.fill", "star", 0xe838},
    {"star", "star_border", 0xe83a},
    {"circle.slash", "block", 0xe14b},
    {"chevron.right", "chevron_right", 0xe5cc},
    {"chevron.left", "chevron_left", 0xe5cb},
    // the screens: results, manager rows, tools, settings, menu-bar monitor
    {"trash.fill", "delete", 0xe872},
    {"trash.slash", "delete_forever", 0xe92b},
    {"shield", "shield", 0xe9e0},
    {"shield.fill", "shield", 0xe9e0},
    // Applications taken off the computer (the uninstaller and what it removed): a screen with a
    // minus, where the font's "app_registration" would read as editing.
    {"app.badge.checkmark", "remove_from_queue", 0xe067},
    {"power", "power_settings_new", 0xe8ac},
    {"wrench.adjustable", "build", 0xe869},
    {"doc.fill", "description", 0xe873},
    {"doc.on.doc.fill", "file_copy", 0xe173},
    {"doc.badge.gearshape", "settings_applications", 0xe8b9},
    {"folder.fill", "folder", 0xe2c7},
    {"arrow.down.circle", "arrow_circle_down", 0xf181},
    {"arrow.down.circle.fill", "download_for_offline", 0xf000},
    {"envelope", "mail_outline", 0xe0e1},
    {"brain", "psychology", 0xea4a},
    {"clock", "schedule", 0xe8b5},
    {"calendar", "calendar_today", 0xe935},
    {"gear", "settings", 0xe8b8},
    {"arrow.triangle.2.circlepath", "sync", 0xe627},
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"arrow.up.forward.app", "open_in_new", 0xe89e},
    {"list.bullet.indent", "format_indent_increase", 0xe23e},
    {"eye.slash", "visibility_off", 0xe8f5},
    {"magnifyingglass", "search", 0xe8b6},
    {"internaldrive", "storage", 0xe1db},
    {"memorychip", "memory", 0xe322},
    {"cpu", "developer_board", 0xe30d},
    {"battery.100.bolt", "battery_charging_full", 0xe1a3},
    {"battery.75percent", "battery_5_bar", 0xebd4},
    {"network", "lan", 0xeb2f},
    {"key", "vpn_key", 0xe0da},
    {"menubar.rectangle", "web_asset", 0xe069},
});

} // namespace

std::span<const Symbol> all() {
    return symbols;
}

const Symbol& lookup(std::string_view name) {
    for (const Symbol& symbol : symbols)
        if (symbol.name == name)
            return symbol;
    return fallback;
}

bool contains(std::string_view name) {
    return &lookup(name) != &fallback;
}

QString glyph(std::string_view name) {
    const auto& symbol = lookup(name);
    return symbol.drawing.empty() ? QString(QChar(symbol.codepoint)) : QString();
}

QString drawing(std::string_view name) {
    const auto& symbol = lookup(name);
    if (symbol.drawing.empty())
        return {};
    return QStringLiteral("qrc:/qt-project.org/imports/Kestrova/Design/symbols/") +
           QString::fromUtf8(symbol.drawing.data(), static_cast<qsizetype>(symbol.drawing.size()));
}

} // namespace kestrova::design::SymbolTable
