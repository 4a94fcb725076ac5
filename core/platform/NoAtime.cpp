#include "platform/NoAtime.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova::NoAtime {
namespace {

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

} // namespace kestrova::NoAtime
