#include "state/RunModes.h"

#include <cstdlib>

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

} // namespace kestrova::app
