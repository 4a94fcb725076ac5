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

struct ScreenSize {
    int width = 0, height = 0;
    bool operator==(const ScreenSize&) const = default;
};
// KESTROVA_SCREENSHOTS_SCREEN, "WIDTHxHEIGHT": the free area of the screen the pictures show the
// window on (a laptop's 1366 x 768 less a 48 px panel is 1366x720). Absent when unset or not of
// that form: the pictures then show the window's content at 1440 x 900.
std::optional<ScreenSize> screen();
} // namespace ScreenshotMode

} // namespace kestrova::app
