#include "state/RunModes.h"

#include <cstdlib>
#include <regex>
#include <string>

namespace kestrova::app {
namespace {

std::optional<std::filesystem::path> directoryFrom(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr)
        return std::nullopt;
    // Like a file URL made from a path: relative values resolve against the working folder, and
    // nothing is trimmed or checked here; each run handles its own folder's problems.
    std::filesystem::path path(value);
    if (path.is_relative()) {
        std::error_code error;
        auto base = std::filesystem::current_path(error);
        if (!error)
            path = base / path;
    }
    return path;
}

} // namespace

bool Headless::active() {
    return std::getenv("KESTROVA_SCREENSHOTS") != nullptr || std::getenv("KESTROVA_E2E") != nullptr;
}

std::optional<std::filesystem::path> E2EMode::directory() {
    return directoryFrom("KESTROVA_E2E");
}

std::optional<std::filesystem::path> ScreenshotMode::directory() {
    return directoryFrom("KESTROVA_SCREENSHOTS");
}

std::optional<ScreenshotMode::ScreenSize> ScreenshotMode::screen() {
    const char* value = std::getenv("KESTROVA_SCREENSHOTS_SCREEN");
    if (value == nullptr)
        return std::nullopt;
    static const std::regex form("([1-9][0-9]{2,4})x([1-9][0-9]{2,4})");
    std::cmatch parts;
    if (!std::regex_match(value, parts, form))
        return std::nullopt;
    return ScreenSize{std::stoi(parts[1].str()), std::stoi(parts[2].str())};
}

} // namespace kestrova::app
