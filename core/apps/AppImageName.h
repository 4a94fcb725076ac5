// The name and version an AppImage's file name carries. Publishers name their images
// "Name-1.2.3-x86_64.AppImage" (or with "_"), with the version or the architecture left out at
// will; the name is what the application calls its folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

struct AppImageName {
    std::string name;
    std::optional<std::string> version;

    bool operator==(const AppImageName&) const = default;

    // Never fails: a file name that follows no convention is all name.
    static AppImageName parse(std::string_view fileName);
};

} // namespace kestrova
