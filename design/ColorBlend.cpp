/*
 * Mixes colours per sRGB component and derives the tile shade and backdrop stops from fixed
 * fractions.
 */
#include "design/ColorBlend.h"

#include "design/Tokens.h"

#include <string>

namespace kestrova::design {
namespace {

QColor asSrgb(const QColor& color) {
    if (!color.isValid())
        return QColor::fromRgbF(0, 0, 0, 1);
    return color.toRgb();
}

} // namespace

QColor blended(const QColor& receiver, const QColor& other, double fraction) {
    const QColor a = asSrgb(receiver);
    const QColor b = asSrgb(other);
    auto mix = [fraction](float x, float y) {
        return static_cast<float>(static_cast<double>(x) * (1 - fraction) +
                                  static_cast<double>(y) * fraction);
    };
    // The alpha of both colours is ignored. A component of 0.5 mixed with white at 0.12 becomes
    // 0.5 × 0.88 + 0.12 = 0.56.
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            1.0F);
}

QColor tileShade(bool hovered) {
    QColor shade(Qt::black);
    shade.setAlphaF(hovered ? 0.08 : 0.16);
    return shade;
}

std::array<QColor, 3> tintGradientStops(AppModule module) {
    const auto token = Tokens::colorToken(AppModules::tintToken(module));
    // Every module's tint token must name a known colour, because the lookup result is
    // dereferenced directly.
    const QColor tint = Tokens::color(*token, Tokens::Appearance::light);
    return {blended(tint, QColor(Qt::white), 0.12), tint, blended(tint, QColor(Qt::black), 0.35)};
}

} // namespace kestrova::design
