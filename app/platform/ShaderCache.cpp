#include "platform/ShaderCache.h"

#include "platform/SystemFolders.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace kestrova::app::ShaderCache {

Choice choose(std::optional<int64_t> free, const std::string& runtime, bool chosen) {
    if (chosen || !free || *free >= roomBelow)
        return {};
    if (runtime.empty() || runtime.front() != '/')
        return {std::nullopt, true};
    return {std::filesystem::path(runtime) / "Kestrova" / "mesa-shaders", false};
}

void keepOffAFullDisk() {
    // The cache folder itself may not exist yet: the disk is that of its nearest folder that does.
    std::optional<int64_t> free;
    for (auto folder = SystemFolders::caches(); !folder.empty(); folder = folder.parent_path()) {
        struct statvfs disk {};
        if (::statvfs(folder.c_str(), &disk) == 0) {
            free = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
            break;
        }
        if (folder == folder.parent_path())
            break;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool chosen = std::getenv("MESA_SHADER_CACHE_DIR") || std::getenv("MESA_SHADER_CACHE_DISABLE");
    const Choice choice = choose(free, runtime ? runtime : "", chosen);
    if (choice.folder) {
        std::error_code failed;
        std::filesystem::create_directories(*choice.folder, failed);
        ::chmod(choice.folder->parent_path().c_str(), 0700);
        if (!failed) {
            ::setenv("MESA_SHADER_CACHE_DIR", choice.folder->c_str(), 1);
            return;
        }
    }
    if (choice.off || choice.folder)
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

} // namespace kestrova::app::ShaderCache
