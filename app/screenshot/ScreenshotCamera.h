// Where the screenshot series gets its pictures from: the program's window in a real run, a stand-in
// in tests. Each call draws the current state and returns it; a null image means none could be had.
#pragma once

#include <QImage>

namespace kestrova::app::ScreenshotMode {

class ScreenshotCamera {
public:
    virtual ~ScreenshotCamera() = default;
    // The main window's root view as drawn now: 1440 x 900 pixels, or as large as the window
    // shows it on the screen the run was given.
    virtual QImage rootView() = 0;
    // The tray popover alone: 360 pixels wide, as tall as its content.
    virtual QImage popover() = 0;
};

} // namespace kestrova::app::ScreenshotMode
