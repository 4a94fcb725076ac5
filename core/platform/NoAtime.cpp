/*
 * Opens files and folders without moving their access times where the kernel permits it.
 * Everything goes through `openAt`; the folder functions then wrap its descriptor in a directory
 * stream.
 */
#include "platform/NoAtime.h"

#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova::NoAtime {
namespace {

// Takes over `fd`: the stream owns it on success, and it is closed here on failure, with the errno
// of fdopendir kept for the caller.
UniqueDir streamOf(int fd) {
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return UniqueDir(dir);
}

} // namespace

int open(const char* path, int flags) {
    return openAt(AT_FDCWD, path, flags);
}

int openAt(int dirFd, const char* name, int flags) {
    int fd = ::openat(dirFd, name, flags | O_NOATIME);
    // EPERM: a file of another owner; the plain open says whether it can be read at all.
    if (fd < 0 && errno == EPERM)
        fd = ::openat(dirFd, name, flags);
    return fd;
}

UniqueDir openDirectory(const std::string& path, int extraFlags) {
    return openDirectoryAt(AT_FDCWD, path.c_str(), extraFlags);
}

UniqueDir openDirectoryAt(int dirFd, const char* name, int extraFlags) {
    return streamOf(openAt(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags));
}

// An empty list means an empty folder, nothing means it could not be opened. The names come in
// readdir's order, unsorted.
std::optional<std::vector<std::string>> names(const std::string& path) {
    UniqueDir dir = openDirectory(path);
    if (!dir)
        return std::nullopt;
    std::vector<std::string> found;
    while (dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            found.emplace_back(name);
    }
    return found;
}

} // namespace kestrova::NoAtime
