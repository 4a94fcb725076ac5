// A throw-away home for the screenshot script: the end-to-end run's fixtures (caches, a log, a Trash
// item, the test threat and startup item, a removed application's leftover, an installed
// application) and its clutter folder as "Desktop/code", where the disk map looks, so every screen
// has something to show.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::app::ScreenshotHome {

// Why `home` must not be planted: planting starts by emptying the folder, so only an absolute
// path to nothing yet or to an empty folder (not a link) is taken. Absent when it may be.
std::optional<std::string> refusal(const std::filesystem::path& home);

// Plants the fixtures; throws on a refused folder and on the first file that cannot be written.
void plant(const std::filesystem::path& home);

} // namespace kestrova::app::ScreenshotHome
