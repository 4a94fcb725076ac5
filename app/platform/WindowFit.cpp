#include "WindowFit.h"

#include "design/Tokens.h"

#include <QEvent>
#include <QScreen>

#include <algorithm>

namespace kestrova::app {
namespace {

namespace Layout = design::Tokens::Layout;

QSize tokenSize(double width, double height) {
    return {static_cast<int>(width), static_cast<int>(height)};
}

QSize roomIn(const QRect& available, const QMargins& frame) {
    return {std::max(1, available.width() - frame.left() - frame.right()),
            std::max(1, available.height() - frame.top() - frame.bottom())};
}

} // namespace

WindowFit::Fit WindowFit::fit(const QRect& available, const QMargins& frame, const QSize& wanted,
                              const QSize& minimum) {
    const QMargins allowance(
        std::max(frame.left(), assumedFrame.left()), std::max(frame.top(), assumedFrame.top()),
        std::max(frame.right(), assumedFrame.right()), std::max(frame.bottom(), assumedFrame.bottom()));
    Fit fit;
    fit.largest = roomIn(available, frame);
    fit.size = wanted.boundedTo(fit.largest);
    fit.minimum = minimum.boundedTo(roomIn(available, allowance)).boundedTo(fit.size);
    const int outerWidth = fit.size.width() + frame.left() + frame.right();
    const int outerHeight = fit.size.height() + frame.top() + frame.bottom();
    fit.framePosition = {available.x() + std::max(0, (available.width() - outerWidth) / 2),
                         available.y() + std::max(0, (available.height() - outerHeight) / 2)};
    return fit;
}

WindowFit::WindowFit(QObject* parent) : QObject(parent) {}

void WindowFit::setWindow(QWindow* window) {
    if (window == window_)
        return;
    if (QWindow* old = window_.data()) {
        old->removeEventFilter(this);
        disconnect(old, nullptr, this, nullptr);
    }
    window_ = window;
    shown_ = window != nullptr && window->isExposed();
    if (window != nullptr) {
        window->installEventFilter(this);
        connect(window, &QWindow::screenChanged, this, [this] {
            watchScreen();
            apply(!shown_);
        });
        watchScreen();
        apply(!shown_);
    }
    emit windowChanged();
}

void WindowFit::setExtraHeight(int height) {
    if (height == extraHeight_)
        return;
    extraHeight_ = height;
    apply(!shown_);
    emit extraHeightChanged();
}

void WindowFit::componentComplete() {
    apply(!shown_);
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    // The frame the window manager drew is known once the window is on screen: the window placed
    // for the assumed frame is placed again for the real one, before the user can have moved it.
    QWindow* window = window_.data();
    if (window != nullptr && watched == window && event->type() == QEvent::Expose && !shown_ &&
        window->isExposed()) {
        apply(true);
        shown_ = true;
    }
    return QObject::eventFilter(watched, event);
}

WindowFit::Fit WindowFit::current(const QWindow& window) const {
    QScreen* screen = window.screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QSize wanted = tokenSize(Layout::windowDefaultWidth, Layout::windowDefaultHeight + extraHeight_);
    const QSize minimum = tokenSize(Layout::windowMinWidth, Layout::windowMinHeight + extraHeight_);
    if (available.isEmpty())
        return {wanted, minimum, wanted, window.framePosition()};
    // Before the window is on screen its frame is not known: no margins then mean none told yet.
    const QMargins real = window.frameMargins();
    const QMargins frame = window.isExposed() || !real.isNull() ? real : assumedFrame;
    return fit(available, frame, wanted, minimum);
}

void WindowFit::apply(bool place) {
    QWindow* window = window_.data();
    if (window == nullptr)
        return;
    const Fit fit = current(*window);
    // The smallest size first: a size below the old smallest one would be raised to it.
    window->setMinimumSize(fit.minimum);
    // A size the user chose stays where it fits.
    const QSize now = window->size();
    if (place || now.width() > fit.largest.width() || now.height() > fit.largest.height()) {
        window->resize(fit.size);
        window->setFramePosition(fit.framePosition);
    }
}

void WindowFit::watchScreen() {
    disconnect(areaConnection_);
    QWindow* window = window_.data();
    if (QScreen* screen = window != nullptr ? window->screen() : nullptr)
        areaConnection_ =
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { apply(!shown_); });
}

} // namespace kestrova::app
