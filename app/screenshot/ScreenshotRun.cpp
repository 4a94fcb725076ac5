/*
 * Carries the screenshot run from the event loop to the program's end: start() queues run(), which
 * takes the series, then writes and prints its report and quits.
 */
#include "screenshot/ScreenshotRun.h"

#include "screenshot/ScreenshotReport.h"
#include "screenshot/ScreenshotSeries.h"
#include "screenshot/WindowCamera.h"
#include "state/AppStore.h"
#include "state/RunModes.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <system_error>

namespace kestrova::app::ScreenshotMode {

void start(AppStore& store, const std::filesystem::path& directory) {
    // The store is the timer's context, so the call is dropped if the store goes first. The
    // directory is captured by value because start() has returned by then.
    QTimer::singleShot(0, &store, [&store, directory] { run(store, directory); });
}

void run(AppStore& store, const std::filesystem::path& directory) {
    std::error_code ignored;
    // A folder that cannot be made does not stop the run; the images then fail to save and are
    // logged as FAILED.
    std::filesystem::create_directories(directory, ignored);
    WindowCamera camera(store, screen());
    if (!camera.found())
        qWarning("screenshot run: no window with a root view; every image fails");
    auto lines = ScreenshotSeries(store, camera, directory).run();
    writeReport(directory, lines);
    const std::string text = reportText(lines) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    QCoreApplication::quit();
}

} // namespace kestrova::app::ScreenshotMode
