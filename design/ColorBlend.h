// Mixing of two colours in sRGB, and the three stops of a module's tinted backdrop built on it.
#pragma once

#include "design/AppModule.h"

#include <QColor>

#include <array>

namespace kestrova::design {

// receiver × (1 − fraction) + other × fraction per sRGB component; always opaque. A colour with no
// sRGB form (an invalid one) takes part as black. The fraction is not clamped.
QColor blended(const QColor& receiver, const QColor& other, double fraction);

// Top-leading, middle and bottom-trailing stops of the module's diagonal backdrop.
std::array<QColor, 3> tintGradientStops(AppModule module);

} // namespace kestrova::design
