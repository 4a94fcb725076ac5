/*
 * Points Mesa's shader cache at a folder in memory, or turns it off, through environment
 * variables. keepOffTheDisk gathers the facts, choose decides from them without touching the
 * system, and the folder is announced only after holdIndexRoom has succeeded.
 */
#include "platform/ShaderCache.h"

#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kestrova::app::ShaderCache {
namespace {

// Mesa keeps its files in a folder of this name inside the folder it is given.
constexpr const char* mesaFolder = "mesa_shader_cache";

// A missing folder or a failed statfs counts as not memory, which leads choose() to turn the cache
// off.
bool isMemory(const char* folder) {
    struct statfs disk {};
    return folder != nullptr && ::statfs(folder, &disk) == 0 &&
           (disk.f_type == TMPFS_MAGIC || disk.f_type == RAMFS_MAGIC);
}

} // namespace

Choice choose(const std::string& runtime, bool inMemory, bool keptOff) {
    if (keptOff)
        return {};
    if (runtime.empty() || runtime.front() != '/' || !inMemory)
        return {std::nullopt, true};
    // For example, "/run/user/1000" in memory gives "/run/user/1000/Kestrova/mesa-shaders".
    return {std::filesystem::path(runtime) / "Kestrova" / "mesa-shaders", false};
}

bool switchedOn(const char* value) {
    if (value == nullptr)
        return false;
    for (const char* on : {"1", "true", "y", "yes"})
        if (::strcasecmp(value, on) == 0)
            return true;
    return false;
}

bool holdIndexRoom(const std::filesystem::path& folder) {
    std::error_code failed;
    std::filesystem::create_directories(folder / mesaFolder, failed);
    if (failed)
        return false;
    // Without O_TRUNC an index already there keeps its contents; O_NOFOLLOW refuses one that is a
    // symbolic link.
    const int fd =
        ::open((folder / mesaFolder / "index").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Beyond the file's end too: Mesa sets the index's length itself, over pages already held.
    const bool held = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, indexRoom) == 0;
    ::close(fd);
    return held;
}

void keepOffTheDisk() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool keptOff = switchedOn(std::getenv("MESA_SHADER_CACHE_DISABLE")) ||
                         switchedOn(std::getenv("MESA_GLSL_CACHE_DISABLE"));
    // A std::string cannot be built from null, so an unset variable becomes an empty one, which
    // choose() rejects.
    const Choice choice = choose(runtime ? runtime : "", isMemory(runtime), keptOff);
    if (choice.folder && holdIndexRoom(*choice.folder)) {
        ::chmod(choice.folder->parent_path().c_str(), 0700);
        ::setenv("MESA_SHADER_CACHE_DIR", choice.folder->c_str(), 1);
        return;
    }
    // A folder still set here means its room could not be held, so the cache goes off as well.
    if (choice.off || choice.folder)
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

} // namespace kestrova::app::ShaderCache
