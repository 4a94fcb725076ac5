#include "design/Tokens.h"

#include <algorithm>
#include <cmath>

namespace kestrova::design::Tokens {
namespace {

constexpr ColorEntry adaptive(std::string_view name, Rgba light, Rgba dark) {
    return {name, light, dark};
}
constexpr ColorEntry fixed(std::string_view name, Rgba value) {
    return {name, value, value};
}

// In the order of ColorToken.
constexpr std::array<ColorEntry, colorTokenCount> table = {{
    adaptive("bg", {255, 255, 255, 1}, {30, 30, 34, 1}),
    adaptive("surface", {246, 245, 249, 1}, {40, 40, 46, 1}),
    adaptive("surfaceSelected", {227, 239, 238, 1}, {36, 53, 51, 1}),
    adaptive("border", {227, 227, 230, 1}, {58, 58, 66, 1}),
    adaptive("borderInput", {140, 140, 148, 1}, {122, 122, 134, 1}),
    adaptive("text", {27, 27, 31, 1}, {242, 242, 245, 1}),
    adaptive("textMuted", {98, 98, 107, 1}, {176, 176, 186, 1}),
    // Lighter than textMuted, yet 4.7:1 on bg, surface and surfaceSelected: faint small text stays
    // above 4.5:1 wherever it stands once its glyphs are antialiased (a chosen row's counts).
    adaptive("textFaint", {101, 101, 110, 1}, {158, 158, 169, 1}),
    // Deep enough in light to read at 4.7:1 as small text on surfaceSelected (a chosen tab's label).
    adaptive("accent", {12, 112, 108, 1}, {63, 191, 182, 1}),
    adaptive("accentHover", {11, 98, 95, 1}, {98, 210, 202, 1}),
    adaptive("onAccent", {255, 255, 255, 1}, {6, 32, 31, 1}),
    adaptive("accentSoft", {223, 243, 241, 1}, {22, 59, 57, 1}),
    adaptive("danger", {196, 48, 43, 1}, {255, 107, 102, 1}),
    adaptive("onDanger", {255, 255, 255, 1}, {42, 10, 10, 1}),
    adaptive("success", {31, 122, 77, 1}, {92, 201, 138, 1}),
    adaptive("warning", {154, 99, 0, 1}, {240, 184, 74, 1}),
    fixed("onTint", {255, 255, 255, 1}),
    // Close to onTint: on the glass card over the lighter tints the secondary lines (a start view's
    // description, "Start Over") need 4.7:1 so their antialiased glyphs stay above 4.5:1.
    fixed("onTintMuted", {238, 237, 243, 1}),
    fixed("onTintFaint", {180, 178, 198, 1}),
    fixed("glass", {255, 255, 255, 0.141}),
    fixed("glassBorder", {255, 255, 255, 0.18}),
    fixed("tintOmnisweep", {19, 78, 74, 1}),
    // The three lightest tints are a shade darker than their first values, hue kept, so that
    // onTintMuted keeps 4.7:1 on the glass card where the backdrop is lightest.
    fixed("tintCleanup", {28, 77, 105, 1}),
    fixed("tintProtection", {67, 58, 107, 1}),
    fixed("tintPerformance", {101, 64, 30, 1}),
    fixed("tintApplications", {47, 72, 88, 1}),
    fixed("tintClutter", {55, 78, 37, 1}),
    fixed("tintOrbiscope", {42, 70, 112, 1}),
    fixed("tintCloud", {31, 95, 107, 1}),
    fixed("tintActivity", {42, 48, 56, 1}),
    fixed("buttonLight", {236, 235, 242, 1}),
    fixed("onButtonLight", {27, 27, 31, 1}),
    fixed("buttonLightHover", {255, 255, 255, 1}),
    fixed("onTintWarning", {255, 207, 107, 1}),
    fixed("onTintSuccess", {142, 230, 168, 1}),
    fixed("onTintDanger", {255, 143, 136, 1}),
}};

} // namespace

const std::array<ColorEntry, colorTokenCount>& colorTable() {
    return table;
}

const ColorEntry& entry(ColorToken token) {
    return table[static_cast<std::size_t>(token)];
}

std::optional<ColorToken> colorToken(std::string_view name) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return static_cast<ColorToken>(i);
    return std::nullopt;
}

QColor toColor(Rgba value) {
    // Components divided as floating point so the opacity keeps its exact decimal value.
    return QColor::fromRgbF(static_cast<float>(value.red / 255.0), static_cast<float>(value.green / 255.0),
                            static_cast<float>(value.blue / 255.0), static_cast<float>(value.opacity));
}

QColor color(ColorToken token, Appearance appearance) {
    const ColorEntry& e = entry(token);
    return toColor(appearance == Appearance::dark ? e.dark : e.light);
}

QColor scaledOpacity(QColor color, double factor) {
    double alpha = color.alphaF() * factor;
    if (!std::isfinite(alpha) || alpha < 0)
        alpha = 0;
    color.setAlphaF(static_cast<float>(std::min(alpha, 1.0)));
    return color;
}

} // namespace kestrova::design::Tokens
