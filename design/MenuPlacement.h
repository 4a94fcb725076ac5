// Where a menu opens so that every entry can be reached: under what opened it (the pointer, or
// the button it drops from) when there is room, otherwise above it; from its left edge when there
// is room, otherwise ending at its right edge; and pushed inside the window when neither fits.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace kestrova::design::MenuPlacement {

// The top-left corner of a menu of `size` opened from `opener` (a point is an empty rectangle),
// kept within `bounds`; all three in the same coordinates. A menu larger than `bounds` keeps its
// top-left corner inside them.
QPointF origin(const QRectF& opener, const QSizeF& size, const QRectF& bounds);

} // namespace kestrova::design::MenuPlacement
