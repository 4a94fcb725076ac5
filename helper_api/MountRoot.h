// Whether a file is the root of a mount. A bind mount of the same file system keeps the device
// number, so comparing devices alone walks into it; the kernel marks the root of every mount.
// Shared by the helper's removals and the main program's, so both leave the same mounts alone.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {

// `self` from statx, whatever it was asked for: the kernel reports the mark along with any answer.
inline bool isMountRoot(const struct statx& self) {
    return (self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (self.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The file `fd` is open on, an O_PATH descriptor included; false where it cannot be looked at.
inline bool isMountRoot(int fd) {
    struct statx self {};
    return ::statx(fd, "", AT_EMPTY_PATH, 0, &self) == 0 && isMountRoot(self);
}

// The entry `name` of the open folder `dirFd`, a link itself (never what it points to).
inline bool isMountRoot(int dirFd, const char* name) {
    struct statx self {};
    return ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, 0, &self) == 0 && isMountRoot(self);
}

} // namespace kestrova
