/*
 * Looks for a named file in an ordered list of folders and returns the first match. The list is
 * worked out anew on each call, from the override if one is set, else from the running
 * executable's location.
 */
#include "platform/Resources.h"

#include <mutex>
#include <vector>

namespace kestrova::Resources {
namespace {

std::mutex overrideMutex;
std::filesystem::path overridden;

std::vector<std::filesystem::path> searchFolders() {
    {
        // The lock covers only the copy of the override, not the file checks in find().
        std::lock_guard lock(overrideMutex);
        if (!overridden.empty())
            return {overridden};
    }
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    auto bin = executable.parent_path();
    // For /usr/bin/app these are /usr/bin/resources, then /usr/share/kestrova.
    return {bin / "resources", bin.parent_path() / "share" / "kestrova"};
}

} // namespace

std::optional<std::filesystem::path> find(std::string_view name) {
    for (const auto& folder : searchFolders()) {
        auto candidate = folder / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

void overrideDirectory(const std::filesystem::path& directory) {
    std::lock_guard lock(overrideMutex);
    overridden = directory;
}

} // namespace kestrova::Resources
