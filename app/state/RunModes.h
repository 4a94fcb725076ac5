// The switches that choose how the program runs, read from the environment on every read: an
// end-to-end run, a screenshot run, or (neither) the normal interactive run. Presence alone counts.
#pragma once

#include <filesystem>
#include <optional>

namespace kestrova::app {

namespace Headless {
// True when KESTROVA_SCREENSHOTS or KESTROVA_E2E is in the environment. Any thread.
bool active();
} // namespace Headless

namespace E2EMode {
// KESTROVA_E2E made absolute against the working folder, unchanged otherwise; absent when unset.
std::optional<std::filesystem::path> directory();
} // namespace E2EMode

namespace ScreenshotMode {
// The same for KESTROVA_SCREENSHOTS.
std::optional<std::filesystem::path> directory();
} // namespace ScreenshotMode

} // namespace kestrova::app
