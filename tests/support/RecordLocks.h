// Whether a process holds POSIX record locks (fcntl) on a file: SQLite's locks are of this kind,
// and the kernel drops every one of them on a file when the process closes any descriptor of it.
#pragma once

#include "platform/OpenFiles.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kestrova::test {

// For this process, asked through a descriptor it already has open on `file` (opening one and
// closing it again would drop the very locks asked about): a lock of the open file itself conflicts
// with the process's. For another process, through a descriptor of the test's own.
inline bool holdsRecordLock(const std::filesystem::path& file, pid_t pid = ::getpid()) {
    struct flock wanted {};
    wanted.l_type = F_WRLCK;
    wanted.l_whence = SEEK_SET;
    if (pid == ::getpid()) {
        const int fd = OpenFiles::heldHere(file);
        return fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &wanted) == 0 && wanted.l_type != F_UNLCK;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::fcntl(fd, F_GETLK, &wanted) == 0 && wanted.l_type != F_UNLCK && wanted.l_pid == pid;
    ::close(fd);
    return held;
}

} // namespace kestrova::test
