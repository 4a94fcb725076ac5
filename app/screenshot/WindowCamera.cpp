#include "screenshot/WindowCamera.h"

#include "design/Tokens.h"
#include "e2e/E2EWait.h"
#include "platform/WindowFit.h"
#include "state/AppStore.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cmath>
#include <memory>

namespace kestrova::app::ScreenshotMode {
namespace {

constexpr const char* rootViewName = "rootView";
// How long the window system may take to carry out a resize or to show a window.
constexpr double windowLimit = 10;
// How long the transitions of one change may take to end before the picture is taken anyway.
constexpr double animationLimit = 4;

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (auto* child : item->childItems())
        if (auto* found = findItem(child, name))
            return found;
    return nullptr;
}

// True while an animation of a finite length runs below `object`: a screen fading in, the
// backdrop's crossfade. Endless ones (a spinner) never end and do not count.
// A screen still making its parts over the next frames (an asynchronous loader) counts too.
bool animating(const QObject* object) {
    if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool() &&
        object->property("loops").toInt() > 0)
        return true;
    constexpr int loading = 2; // Loader.Loading
    if (object->inherits("QQuickLoader") && object->property("status").toInt() == loading)
        return true;
    for (const QObject* child : object->children())
        if (animating(child))
            return true;
    if (const auto* item = qobject_cast<const QQuickItem*>(object))
        for (const QQuickItem* child : item->childItems())
            if (child->parent() != object && animating(child))
                return true;
    return false;
}

// Lets what was just changed finish drawing: the screen's transitions run on the render loop's
// clock, which on a slow software renderer lags behind the wall clock.
void settle(QQuickWindow& window) {
    E2EWait::until(animationLimit, [&window] { return !animating(window.contentItem()); });
}

// The part of a window's frame that shows `item`, in pixels of one per point: a frame drawn at
// another device pixel ratio is brought back to scale 1.
QImage cut(const QImage& frame, const QQuickItem& item, qreal ratio) {
    if (frame.isNull())
        return {};
    const QRectF scene = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    const QRect pixels(static_cast<int>(std::lround(scene.x() * ratio)),
                       static_cast<int>(std::lround(scene.y() * ratio)),
                       static_cast<int>(std::lround(scene.width() * ratio)),
                       static_cast<int>(std::lround(scene.height() * ratio)));
    QImage part = frame.copy(pixels);
    const QSize logical(static_cast<int>(std::lround(scene.width())),
                        static_cast<int>(std::lround(scene.height())));
    if (part.size() != logical)
        part = part.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    part.setDevicePixelRatio(1);
    return part;
}

// The popover alone in a frameless window that takes its content's height, as far as the screen's
// free area holds it, as the tray's window does.
constexpr const char* popoverWindow = R"(
import QtQuick
import QtQuick.Window
import Kestrova.State
import Kestrova.Screens

Window {
    id: host
    property AppStore store
    flags: Qt.Tool | Qt.FramelessWindowHint
    width: panel.width
    height: PopoverPlacement.near(Qt.rect(0, 0, 0, 0), panel.width, Math.ceil(panel.implicitHeight)).height
    MenuPopover {
        id: panel
        height: host.height
        store: host.store
    }
}
)";

} // namespace

WindowCamera::WindowCamera(AppStore& store, std::optional<ScreenshotMode::ScreenSize> screen)
    : store_(store) {
    for (auto* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick)
            continue;
        if (auto* view = findItem(quick->contentItem(), rootViewName)) {
            window_ = quick;
            view_ = view;
            break;
        }
    }
    if (!view_)
        return;
    // The window's frame around the root view (its menu bar) stays as it is.
    const int extraWidth = window_->width() - static_cast<int>(view_->width());
    const int extraHeight = window_->height() - static_cast<int>(view_->height());
    window_->setMinimumSize(QSize(0, 0));
    if (screen) {
        namespace Layout = design::Tokens::Layout;
        const QSize wanted(static_cast<int>(Layout::windowDefaultWidth) + extraWidth,
                           static_cast<int>(Layout::windowDefaultHeight) + extraHeight);
        const QSize minimum(static_cast<int>(Layout::windowMinWidth) + extraWidth,
                            static_cast<int>(Layout::windowMinHeight) + extraHeight);
        const auto fit = WindowFit::fit(QRect(0, 0, screen->width, screen->height), window_->frameMargins(),
                                        wanted, minimum);
        width_ = fit.size.width() - extraWidth;
        height_ = fit.size.height() - extraHeight;
    }
    window_->resize(width_ + extraWidth, height_ + extraHeight);
    E2EWait::until(windowLimit, [this] {
        return !view_ || (std::lround(view_->width()) == width_ && std::lround(view_->height()) == height_);
    });
}

QImage WindowCamera::rootView() {
    if (!window_ || !view_)
        return {};
    settle(*window_);
    return cut(window_->grabWindow(), *view_, window_->effectiveDevicePixelRatio());
}

QImage WindowCamera::popover() {
    QQmlEngine* engine = view_ ? qmlEngine(view_) : nullptr;
    if (!engine)
        return {};
    QQmlComponent component(engine);
    component.setData(popoverWindow, QUrl(QStringLiteral("qrc:/kestrova/screenshot/Popover.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{"store", QVariant::fromValue(static_cast<QObject*>(&store_))}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
        qWarning("screenshot run: the popover could not be made: %s", qPrintable(component.errorString()));
        return {};
    }
    window->show();
    E2EWait::until(windowLimit, [window] { return window->isExposed(); });
    // The panel measures the Trash when it appears; let that and the first drawing land.
    E2EWait::pause(1.0);
    settle(*window);
    QImage frame = window->grabWindow();
    window->hide();
    if (!window->contentItem())
        return {};
    return cut(frame, *window->contentItem(), window->effectiveDevicePixelRatio());
}

} // namespace kestrova::app::ScreenshotMode
