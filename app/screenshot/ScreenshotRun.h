// The screenshot run: renders every screen of the program to PNG in one unattended launch, writes
// "report.txt" beside the images, prints the report and ends the program. It reads this machine
// and removes nothing.
#pragma once

#include <filesystem>

namespace kestrova::app {
class AppStore;
}

namespace kestrova::app::ScreenshotMode {

// What boot() calls: queues run() for the event loop's next turn and returns at once.
void start(AppStore& store, const std::filesystem::path& directory);

// Main thread, inside the running event loop: the series, the report, then the application quits.
void run(AppStore& store, const std::filesystem::path& directory);

} // namespace kestrova::app::ScreenshotMode
