// Mixing of two colours in sRGB, and the three stops of a module's tinted backdrop built on it.
#pragma once

#include "design/AppModule.h"

#include <QColor>

#include <array>

namespace kestrova::design {

// receiver × (1 − fraction) + other × fraction per sRGB component; always opaque. A colour with no
// sRGB form (an invalid one) takes part as black. The fraction is not clamped.
QColor blended(const QColor& receiver, const QColor& other, double fraction);

// The fill under the texts of a tile that stands on a card on a tinted page (tool and result tiles,
// the location field): black at a low opacity. Glass there would lighten the lighter tints until
// even the full on-tint colour falls below 4.5:1; the shade keeps it above at every stop. Hovering
// lightens it, as hovering lightens glass.
QColor tileShade(bool hovered);

// How far a dimmed tile fades its glyph and its figure. Its small texts stay whole: faded, they
// fall below 4.5:1; the figure is large text and keeps 3:1 at this opacity.
inline constexpr double dimmedFigureOpacity = 0.65;

// Top-leading, middle and bottom-trailing stops of the module's diagonal backdrop.
std::array<QColor, 3> tintGradientStops(AppModule module);

} // namespace kestrova::design
