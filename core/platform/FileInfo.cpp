/*
 * Turns statx answers into `FileInfo` values. `read`, `readAt` and `readFd` differ only in how
 * they name the item to `fromStatx`, which makes the call and hands the raw answer to
 * `FileInfo::of`. `exists` stands apart: it uses stat, which follows links.
 */
#include "platform/FileInfo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

// A failure leaves errno as statx set it, for the caller to read. Looking at an automount point
// does not mount it.
std::optional<FileInfo> fromStatx(int dirFd, const char* name, int flags) {
    struct statx raw {};
    if (::statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, FileInfo::fields, &raw) != 0)
        return std::nullopt;
    return FileInfo::of(raw);
}

} // namespace

FileInfo FileInfo::of(const struct statx& raw) {
    FileInfo info;
    switch (raw.stx_mode & S_IFMT) {
    case S_IFREG:
        info.type = FileInfo::Type::regular;
        break;
    case S_IFDIR:
        info.type = FileInfo::Type::directory;
        break;
    case S_IFLNK:
        info.type = FileInfo::Type::symlink;
        break;
    default:
        info.type = FileInfo::Type::other;
        break;
    }
    // The major number fills the upper 32 bits and the minor the lower, so 8:1 becomes
    // 34359738369. The cast comes before the shift, since the field itself has only 32 bits. This
    // is not the encoding of `st_dev`, so the two must not be compared.
    info.device = (uint64_t(raw.stx_dev_major) << 32) | raw.stx_dev_minor;
    info.inode = static_cast<int64_t>(raw.stx_ino);
    info.links = raw.stx_nlink;
    info.mode = raw.stx_mode;
    info.owner = raw.stx_uid;
    info.allocated = static_cast<int64_t>(raw.stx_blocks) * 512;
    info.length = static_cast<int64_t>(raw.stx_size);
    // The mask says which times the file system supplied; one it left out stays empty.
    if (raw.stx_mask & STATX_MTIME)
        info.modified = FileInfo::dateOf(raw.stx_mtime);
    if (raw.stx_mask & STATX_ATIME)
        info.accessed = FileInfo::dateOf(raw.stx_atime);
    if (raw.stx_mask & STATX_CTIME)
        info.statusChanged = FileInfo::dateOf(raw.stx_ctime);
    // Several file systems leave the birth time out; it is then unknown, not the epoch.
    if ((raw.stx_mask & STATX_BTIME) && (raw.stx_btime.tv_sec != 0 || raw.stx_btime.tv_nsec != 0))
        info.born = FileInfo::dateOf(raw.stx_btime);
    return info;
}

std::optional<FileInfo> FileInfo::read(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    return fromStatx(AT_FDCWD, path.c_str(), 0);
}

std::optional<FileInfo> FileInfo::readAt(int dirFd, const char* name) {
    return fromStatx(dirFd, name, 0);
}

std::optional<FileInfo> FileInfo::readFd(int fd) {
    // With AT_EMPTY_PATH the empty name makes statx describe `fd` itself instead of an entry below
    // it.
    return fromStatx(fd, "", AT_EMPTY_PATH);
}

bool FileInfo::exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Date FileInfo::dateOf(const statx_timestamp& stamp) {
    using namespace std::chrono;
    // The nanoseconds count forward even before the epoch: -1 s and 500000000 ns make -0.5 s.
    return Date(duration_cast<system_clock::duration>(seconds(stamp.tv_sec) + nanoseconds(stamp.tv_nsec)));
}

} // namespace kestrova
