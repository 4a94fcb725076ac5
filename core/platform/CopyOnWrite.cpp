#include "platform/CopyOnWrite.h"

#include "UniqueFd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>

namespace kestrova::CopyOnWrite {

bool isCopyOnWrite(const struct statfs& disk) {
    return disk.f_type == BTRFS_SUPER_MAGIC;
}

bool under(const std::filesystem::path& path) {
    struct statfs disk {};
    return ::statfs(path.c_str(), &disk) == 0 && isCopyOnWrite(disk);
}

bool copiesWritesTo(int fd) {
    struct statfs disk {};
    int flags = 0;
    if (::fstatfs(fd, &disk) != 0 || !isCopyOnWrite(disk))
        return false;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || !(flags & FS_NOCOW_FL);
}

bool writeInPlaceBelow(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statfs disk {};
    if (!fd || ::fstatfs(fd.get(), &disk) != 0 || !isCopyOnWrite(disk))
        return false;
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    if (flags & FS_NOCOW_FL)
        return true;
    flags |= FS_NOCOW_FL;
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

} // namespace kestrova::CopyOnWrite
