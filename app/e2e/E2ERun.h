// The end-to-end run: plants fixture files, drives every module through the application state as
// the screens do, records one named check per expectation, writes "report.json" into its folder,
// prints one line per check and ends the process with 0 when all passed, else 1.
#pragma once

#include <filesystem>

namespace kestrova::app {
class AppStore;
}

namespace kestrova::app::E2EMode {

// What boot() calls: queues run() for the event loop's next turn and returns, so the start-up
// sequence never waits for the run.
void start(AppStore& store, const std::filesystem::path& directory);

// Main thread, inside the running event loop. Never hands control back to normal work: it asks
// the application to quit with the run's exit status.
void run(AppStore& store, const std::filesystem::path& directory);

// The run without the quit: every step, the report and the console lines; returns the exit status.
int execute(AppStore& store, const std::filesystem::path& directory);

} // namespace kestrova::app::E2EMode
