// Where the tray monitor opens: whole, on the screen that holds the tray icon, beside the icon. A
// panel at the bottom of the screen has it open upward, one at the top downward; a panel at the
// side has it open beside the panel, level with the icon. It never reaches past the screen's free
// area (what the desktop's panels leave).
#pragma once

#include <QObject>
#include <QPoint>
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

    // The top-left corner of a window of `size` opened from the tray icon at `icon` (global
    // coordinates), on a screen whose free area is `available`. An empty `icon` (its place unknown)
    // puts the window in the middle of that area. A window larger than the area shows its top-left
    // part, at the area's top-left corner.
    static QPoint place(const QRect& icon, const QRect& available, const QSize& size);

    // The same on the screen that holds the icon (the primary screen when none does, or when the
    // icon's place is unknown).
    Q_INVOKABLE QPoint near(const QRectF& icon, int width, int height) const;
};

} // namespace kestrova::app
