#include "design/MenuPlacement.h"

#include <algorithm>

namespace kestrova::design::MenuPlacement {
namespace {

// One axis: onwards from `start`, else back from `end`, else pushed inside.
double place(double start, double end, double length, double low, double high) {
    if (start >= low && start + length <= high)
        return start;
    if (end - length >= low && end <= high)
        return end - length;
    return std::clamp(start, low, std::max(low, high - length));
}

} // namespace

QPointF origin(const QRectF& opener, const QSizeF& size, const QRectF& bounds) {
    // Across, a menu starts where its opener starts; downwards, where it ends.
    const double x = place(opener.left(), opener.right(), size.width(), bounds.left(), bounds.right());
    const double y = place(opener.bottom(), opener.top(), size.height(), bounds.top(), bounds.bottom());
    return {x, y};
}

} // namespace kestrova::design::MenuPlacement
