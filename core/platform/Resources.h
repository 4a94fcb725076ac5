// The program's read-only resource files: resources/ beside the executable in a build tree,
// share/kestrova beside bin/ once installed. Tests can point it elsewhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::Resources {

// The resource's path, or nothing when no resource folder holds a file of that name.
std::optional<std::filesystem::path> find(std::string_view name);

// Replaces the search with one folder (empty path: back to the default search).
void overrideDirectory(const std::filesystem::path& directory);

} // namespace kestrova::Resources
