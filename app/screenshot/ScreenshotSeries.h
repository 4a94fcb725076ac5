// The screenshot series: the fixed order of screens, the state put into the application state
// before each image, the waits and the status lines. Two real scans (the one-scan and the disk map)
// run on this machine; everything else is staged by assigning values to the module runs, and no
// finding is ever removed. Main thread; it waits inside the event loop, so scans and the window go on.
#pragma once

#include "screenshot/ScreenshotCamera.h"

#include "design/AppModule.h"
#include "models/FindingCategory.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::app {
class AppStore;
class ModuleRun;
} // namespace kestrova::app

namespace kestrova::app::ScreenshotMode {

struct ScreenshotTimings {
    // How long each of the two scans may take before the series records the failure, stops the
    // scan and goes on.
    double scanLimit = 90;
    // How often a running scan is looked at.
    double scanPoll = 0.2;
    // Lets a change be drawn (the backdrop's crossfade, a new screen) before its image is taken.
    double settle = 0.3;
    double afterDiskMap = 0.8;
    // The monitor loop's first readings and processor history.
    double monitor = 6;
    double activity = 0.4;
};

// The images in the order the series makes them.
const std::vector<std::string>& imageNames();

class ScreenshotSeries {
public:
    ScreenshotSeries(AppStore& store, ScreenshotCamera& camera, std::filesystem::path directory,
                     ScreenshotTimings timings = {});

    // Runs every step and returns the log: one line per image, the scan line after the second
    // image, the disk-map line after the twenty-third, the status line last, and a line with
    // "FAILED" for each scan that did not end in time.
    std::vector<std::string> run();

private:
    using AppModule = design::AppModule;

    ModuleRun& runOf(AppModule module);
    void select(AppModule module);
    void shot(const std::string& name);
    void render(const QImage& image, const std::string& name);
    void adopt(AppModule module, FindingCategory category);
    void scanAndWait(AppModule module);

    AppStore& store_;
    ScreenshotCamera& camera_;
    std::filesystem::path directory_;
    ScreenshotTimings timings_;
    std::vector<std::string> log_;
    // The one-scan's run, whose results adopt() hands on, is the source once the scan is done.
    bool sourceTaken_ = false;
};

} // namespace kestrova::app::ScreenshotMode
