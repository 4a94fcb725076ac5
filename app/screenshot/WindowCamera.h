// The screenshot run's pictures, taken from the program's own window: the root view is drawn by the
// window's scene graph (xcb with OpenGL draws shadows and blur, as on a desktop) and cut out of the
// window's frame; the tray popover is drawn in a frameless window of its own, without a backdrop.
#pragma once

#include "screenshot/ScreenshotCamera.h"
#include "state/RunModes.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestrova::app {
class AppStore;
}

namespace kestrova::app::ScreenshotMode {

class WindowCamera : public ScreenshotCamera {
public:
    static constexpr int defaultWidth = 1440, defaultHeight = 900;

    // Finds the main window (the top-level window holding the item named "rootView") and sizes it
    // so that the root view is 1440 x 900, or, given the free area of a screen, as the window opens
    // there. Without one every picture is null.
    WindowCamera(AppStore& store, std::optional<ScreenshotMode::ScreenSize> screen);

    QImage rootView() override;
    QImage popover() override;

    bool found() const { return view_ != nullptr; }

private:
    AppStore& store_;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> view_;
    int width_ = defaultWidth, height_ = defaultHeight;
};

} // namespace kestrova::app::ScreenshotMode
