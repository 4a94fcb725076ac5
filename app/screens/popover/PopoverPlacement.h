// Where the tray monitor opens, and how tall: on the screen that holds the tray icon, beside the
// icon, never reaching past the screen's free area (what the desktop's panels leave). A panel at
// the bottom of the screen has it open upward, one at the top downward; a panel at the side has it
// open beside the panel, level with the icon. Content taller than the room it has is cut to that
// room, and the monitor scrolls the rest.
#pragma once

#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class PopoverPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The window (global coordinates) for content of `content` opened from the tray icon at `icon`,
    // on a screen whose free area is `available`. An empty `icon` (its place unknown) puts the
    // window in the middle of that area. The window is as tall as the content where the room
    // allows: the free area's height, or, where the desktop does not count its panel out of the
    // free area (the icon lies inside it), the larger room above or below the icon. A window wider
    // than the area shows its left part, at the area's left edge.
    static QRect place(const QRect& icon, const QRect& available, const QSize& content);

    // The same on the screen that holds the icon (the primary screen when none does, or when the
    // icon's place is unknown).
    Q_INVOKABLE QRect near(const QRectF& icon, int width, int contentHeight) const;
};

} // namespace kestrova::app
