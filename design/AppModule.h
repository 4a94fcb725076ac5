// The nine sections of the main program in sidebar order, which is also the order of the
// "Modules" menu and the digit of each shortcut. Not the module keys stored in the database:
// the module specifications map a screen's module to its key.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrova::design {

enum class AppModule {
    omnisweep,
    cleanup,
    protection,
    performance,
    applications,
    heapwise,
    orbiscope,
    myTools,
    myActivity
};

namespace AppModules {

inline constexpr std::array<AppModule, 9> allCases = {
    AppModule::omnisweep,   AppModule::cleanup,      AppModule::protection,
    AppModule::performance, AppModule::applications, AppModule::heapwise,
    AppModule::orbiscope,   AppModule::myTools,      AppModule::myActivity};

std::string_view rawValue(AppModule module);
inline std::string_view id(AppModule module) {
    return rawValue(module);
}
// Exact, case-sensitive match of a raw value; anything else is no module.
std::optional<AppModule> fromRawValue(std::string_view text);
std::string_view title(AppModule module);
// The platform symbol name; the design module maps it to a glyph.
std::string_view symbol(AppModule module);
// The name of the colour token that tints the module (the token holds the colour).
std::string_view tintToken(AppModule module);
// 1-based position, the digit of the module's menu shortcut.
int shortcutDigit(AppModule module);

} // namespace AppModules
} // namespace kestrova::design
