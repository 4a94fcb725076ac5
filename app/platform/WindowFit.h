// How large the main window opens and how small it may be made, on the screen it is on. It opens
// at the design's size where the screen's free area (what the desktop's panels leave) holds that
// with the window's frame and menu bar; elsewhere (a laptop's 1366 x 768 less a panel, 1024 x 768)
// it takes as much of the free area as it can, and the screens scroll what their place can't hold.
// The smallest size the user can give it is the design's, or the free area where that is smaller:
// a window whose minimum exceeds its screen keeps its bottom and its buttons off the screen, even
// when maximised. Main thread only.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQmlParserStatus>
#include <QRect>
#include <QSize>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class WindowFit : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // What the window adds below its frame and above its content: the menu bar's height.
    Q_PROPERTY(int extraHeight READ extraHeight WRITE setExtraHeight NOTIFY extraHeightChanged)

public:
    struct Fit {
        // The window's own size and its smallest, without the frame the window manager draws.
        QSize size;
        QSize minimum;
        // The most the free area holds: a window grown past it (on another screen, before a
        // panel was added) is brought back to it.
        QSize largest;
        // Where the frame's top-left corner goes: the window centred in the free area.
        QPoint framePosition;
        bool operator==(const Fit&) const = default;
    };

    // The frame the window manager draws until it tells the real one: a title bar, thin borders.
    // The smallest size always leaves room for at least this much, so a window manager that tells
    // its frame late (or draws none yet) still finds a window it can fit in the free area.
    static constexpr QMargins assumedFrame{4, 40, 4, 4};

    // The window's size, smallest size and place in the free area `available` (a screen's, less
    // its panels), for a frame of `frame`, wanting `wanted` and at least `minimum` (each already
    // with the menu bar).
    static Fit fit(const QRect& available, const QMargins& frame, const QSize& wanted, const QSize& minimum);

    explicit WindowFit(QObject* parent = nullptr);

    QWindow* window() const { return window_; }
    void setWindow(QWindow* window);
    int extraHeight() const { return extraHeight_; }
    void setExtraHeight(int height);

    void classBegin() override {}
    void componentComplete() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void windowChanged();
    void extraHeightChanged();

private:
    // With `place` (before the window is first shown, and once more when its real frame is known):
    // size, smallest size and place. Otherwise (another screen, a panel added): the smallest size,
    // and a window that no longer fits is placed afresh.
    void apply(bool place);
    Fit current(const QWindow& window) const;
    void watchScreen();

    QPointer<QWindow> window_;
    int extraHeight_ = 0;
    // The window was shown: from then on the user's size stands where it fits.
    bool shown_ = false;
    QMetaObject::Connection areaConnection_;
};

} // namespace kestrova::app
