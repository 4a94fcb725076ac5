// The platform symbol names the screens use, mapped in one table to glyphs of the Material icon
// font. A name missing from the table draws the fallback glyph, so a symbol never vanishes.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrova::design::SymbolTable {

struct Symbol {
    std::string_view name;         // the platform symbol name, as the screens pass it
    std::string_view materialName; // the icon's name in the font (its ligature)
    char16_t codepoint;
};

inline constexpr std::string_view fontFamily = "Material Icons";
inline constexpr Symbol fallback = {"", "help_outline", 0xe8fd};

std::span<const Symbol> all();
// The table's entry, or the fallback for a name it does not hold.
const Symbol& lookup(std::string_view name);
bool contains(std::string_view name);
QString glyph(std::string_view name);

} // namespace kestrova::design::SymbolTable
