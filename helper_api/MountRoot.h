// Whether a file is the root of a mount, and whether two files lie on the same mount. A bind mount
// of the same file system keeps the device number, so comparing devices alone walks into it; the
// kernel marks the root of every mount. Nor does the device tell the mount a file lies on: on an
// overlay, regular files report the device of the layer they come from while folders report the
// overlay's, so a file and its own folder differ though nothing is mounted between them. The mount
// identifier statx reports tells them apart; where the kernel gives none, the devices are compared.
// Shared by the helper's removals and the main program's, so both leave the same mounts alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Older C library headers may lack the request bit; the kernel has answered it since 5.8.
#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x1000U
#endif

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

// Where a file lies: the mount's identifier when the kernel reports one, its device otherwise.
struct MountIdentity {
    bool known = false;
    bool hasMountId = false;
    uint64_t mountId = 0;
    dev_t device = 0;

    // Two places on one mount: their mount identifiers when both have one, their devices otherwise.
    bool sameMountAs(const MountIdentity& other) const {
        if (!known || !other.known)
            return false;
        if (hasMountId && other.hasMountId)
            return mountId == other.mountId;
        return device == other.device;
    }
};

// Asked with STATX_MNT_ID among `self`'s fields. The C library's record may not name the field:
// the kernel puts it right after the device numbers.
inline MountIdentity mountIdentityOf(const struct statx& self) {
    MountIdentity identity;
    identity.known = true;
    identity.device = makedev(self.stx_dev_major, self.stx_dev_minor);
    if ((self.stx_mask & STATX_MNT_ID) != 0) {
        static_assert(sizeof(struct statx) >= 0x98, "statx record without room for the mount identifier");
        std::memcpy(&identity.mountId, reinterpret_cast<const char*>(&self) + 0x90, sizeof identity.mountId);
        identity.hasMountId = true;
    }
    return identity;
}

// The entry `name` of `dirFd` (a link itself), or with an empty name the file `dirFd` is open on.
inline MountIdentity mountIdentity(int dirFd, const char* name = "") {
    struct statx self {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == 0 ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name, flags, STATX_MNT_ID | STATX_TYPE, &self) != 0)
        return {};
    return mountIdentityOf(self);
}

// True when the entry `name` of the open folder `parentFd` is the root of a mount (a bind mount
// of the same disk included) or lies on another mount than the folder: what a removal leaves whole.
inline bool isMountedAt(int parentFd, const char* name) {
    struct statx self {};
    if (::statx(parentFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID | STATX_TYPE, &self) != 0)
        return false;
    if (isMountRoot(self))
        return true;
    const MountIdentity parent = mountIdentity(parentFd);
    return parent.known && !parent.sameMountAs(mountIdentityOf(self));
}

} // namespace kestrova
