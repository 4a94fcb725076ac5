#include "PopoverPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace kestrova::app {
namespace {

// The start of a span of `length` laid at `wanted` inside [first, first + room), or at `first`
// when it is longer than the room.
int clampedStart(int wanted, int length, int first, int room) {
    return std::max(first, std::min(wanted, first + room - length));
}

// The height the window may take. A panel the desktop counts out of the free area leaves all of
// it; one it doesn't (the icon lies inside the area) leaves the larger side of the icon, so the
// window never covers the icon it was opened from.
int room(const QRect& icon, const QRect& available) {
    if (!icon.isValid() || !icon.intersects(available))
        return available.height();
    const int above = icon.y() - available.y();
    const int below = available.y() + available.height() - (icon.y() + icon.height());
    return std::max(0, std::max(above, below));
}

} // namespace

QRect PopoverPlacement::place(const QRect& icon, const QRect& available, const QSize& content) {
    const int width = content.width();
    const int height = std::max(0, std::min(content.height(), room(icon, available)));
    if (!icon.isValid())
        return {clampedStart(available.x() + (available.width() - width) / 2, width, available.x(),
                             available.width()),
                clampedStart(available.y() + (available.height() - height) / 2, height, available.y(),
                             available.height()),
                width, height};
    const QPoint centre = icon.center();
    const int below = icon.y() + icon.height();
    const int above = icon.y() - height;
    const bool fitsBelow = below + height <= available.y() + available.height();
    const bool fitsAbove = above >= available.y();
    // A tray in the lower half sits on a bottom panel: the window opens upward, as the panel's
    // own menus do; in the upper half downward. Where neither fits (a tall window on a side panel)
    // it opens beside the icon, away from the screen's nearer edge.
    const bool lowerHalf = centre.y() >= available.y() + available.height() / 2;
    int x = centre.x() - width / 2;
    int y = 0;
    if (fitsAbove && (lowerHalf || !fitsBelow)) {
        y = above;
    } else if (fitsBelow) {
        y = below;
    } else {
        const bool leftHalf = centre.x() < available.x() + available.width() / 2;
        x = leftHalf ? icon.x() + icon.width() : icon.x() - width;
        y = centre.y() - height / 2;
    }
    return {clampedStart(x, width, available.x(), available.width()),
            clampedStart(y, height, available.y(), available.height()), width, height};
}

QRect PopoverPlacement::near(const QRectF& iconArea, int width, int contentHeight) const {
    const QRect icon = iconArea.toRect();
    QScreen* screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {0, 0, width, contentHeight};
    return place(icon, screen->availableGeometry(), {width, contentHeight});
}

} // namespace kestrova::app
