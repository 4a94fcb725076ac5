// The design system's vocabulary as data: colours for the light and the dark appearance, module
// tints, the type scale, spacing, radii, layout sizes and motion. The QML singleton Tokens and the
// C++-drawn components read these tables; nothing else holds a design value.
#pragma once

#include <QColor>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrova::design::Tokens {

// In declaration order: the sixteen adaptive colours, then the fixed ones.
enum class ColorToken {
    bg,
    surface,
    surfaceSelected,
    border,
    borderInput,
    text,
    textMuted,
    textFaint,
    accent,
    accentHover,
    onAccent,
    accentSoft,
    danger,
    onDanger,
    success,
    warning,
    onTint,
    onTintMuted,
    onTintFaint,
    glass,
    glassBorder,
    tintOmnisweep,
    tintCleanup,
    tintProtection,
    tintPerformance,
    tintApplications,
    tintClutter,
    tintOrbiscope,
    tintCloud,
    tintActivity,
    buttonLight,
    onButtonLight,
    buttonLightHover,
    onTintWarning,
    onTintSuccess,
    onTintDanger
};
inline constexpr std::size_t colorTokenCount = 36;

// sRGB components 0 to 255 and an exact decimal opacity (0.141 is not 36 / 255).
struct Rgba {
    int red;
    int green;
    int blue;
    double opacity;
};

enum class Appearance { light, dark };

struct ColorEntry {
    std::string_view name;
    Rgba light;
    Rgba dark; // equal to light for the fixed colours
};

const std::array<ColorEntry, colorTokenCount>& colorTable();
const ColorEntry& entry(ColorToken token);
std::optional<ColorToken> colorToken(std::string_view name);
QColor toColor(Rgba value);
// The adaptive rule: the dark values only in the dark appearance, the light ones otherwise.
QColor color(ColorToken token, Appearance appearance);
// A colour with its opacity multiplied by factor (the product is kept within 0 to 1).
QColor scaledOpacity(QColor color, double factor);

enum class FontWeight { regular, medium, semibold, bold };

struct TypeStyle {
    std::string_view name;
    double size;
    FontWeight weight;
    bool rounded;
    double lineHeight;
};

inline constexpr std::array<TypeStyle, 9> typeScale = {{
    {"caption", 11, FontWeight::regular, false, 14},
    {"footnote", 12, FontWeight::regular, false, 16},
    {"body", 13, FontWeight::regular, false, 18},
    {"headline", 15, FontWeight::semibold, false, 20},
    {"title3", 17, FontWeight::semibold, false, 22},
    {"title2", 22, FontWeight::semibold, false, 28},
    {"title1", 28, FontWeight::bold, false, 34},
    {"display", 34, FontWeight::bold, false, 40},
    {"stat", 24, FontWeight::semibold, true, 28},
}};

// The family every text is set in; the closest packaged face to the system font the sizes assume.
inline constexpr std::string_view textFamily = "Inter";

namespace Space {
inline constexpr double s0 = 0, s1 = 4, s2 = 8, s3 = 12, s4 = 16, s5 = 20, s6 = 24, s7 = 32, s8 = 48, s9 = 64;
}

namespace Radius {
inline constexpr double xs = 4, sm = 8, md = 12, lg = 20, xl = 28, pill = 999;
}

namespace Layout {
inline constexpr double windowMinWidth = 1200, windowMinHeight = 800;
inline constexpr double windowDefaultWidth = 1200, windowDefaultHeight = 800;
inline constexpr double sidebarWidth = 80, sidebarItem = 48, sidebarIcon = 24, titlebarHeight = 52;
inline constexpr double cardInset = 24, cardMaxWidth = 1100;
inline constexpr double tileGap = 12, tilePadding = 16, tileMinHeight = 180, tileGridColumns = 3;
inline constexpr double managerPane1 = 240, managerPane2 = 260, managerRowHeight = 56, managerBottomBar = 64;
inline constexpr double menuPopoverWidth = 360, menuTile = 104;
} // namespace Layout

namespace Motion {
inline constexpr double fast = 0.12, base = 0.22, slow = 0.4;
inline constexpr double springResponse = 0.35, springDampingFraction = 0.8, springBlendDuration = 0;
inline constexpr double easeDuration = 0.22;
inline constexpr std::array<double, 4> easeControlPoints = {0.2, 0.8, 0.2, 1.0};
} // namespace Motion

} // namespace kestrova::design::Tokens
