// The platform symbol names the screens use, mapped in one table by meaning to glyphs of the
// Material icon font (a ".fill" name to a filled glyph, the plain name to an outline), or, where
// the font has nothing that means the same, to a drawing of our own. A name missing from the table
// draws the fallback glyph, so a symbol never vanishes.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrova::design::SymbolTable {

struct Symbol {
    std::string_view name;         // the platform symbol name, as the screens pass it
    std::string_view materialName; // the icon's name in the font (its ligature); empty for a drawing
    char16_t codepoint;            // 0 for a drawing
    std::string_view drawing = {}; // our own SVG in the design module's symbols/ folder
};

inline constexpr std::string_view fontFamily = "Material Icons";
inline constexpr Symbol fallback = {"", "help_outline", 0xe8fd};

std::span<const Symbol> all();
// The table's entry, or the fallback for a name it does not hold.
const Symbol& lookup(std::string_view name);
bool contains(std::string_view name);
QString glyph(std::string_view name);
// The resource URL of the name's own drawing; empty when the font draws it.
QString drawing(std::string_view name);
// Material glyphs fill about three quarters of their em square, while the sizes the screens give
// are those of the whole symbol: the font is set this much larger than the size asked for.
inline constexpr double glyphScale = 4.0 / 3.0;

} // namespace kestrova::design::SymbolTable
