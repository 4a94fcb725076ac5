/*
 * Answers questions about btrfs, the one file system counted as copy-on-write here, and changes
 * how it writes. Room is worked out in two steps: one reads the kernel's chunk and device figures,
 * the other turns them into bytes that file data can still take. The rest tells whether a file's
 * writes are copied, switches copying off for a folder, and flushes a whole file system.
 */
#include "platform/CopyOnWrite.h"

#include "UniqueFd.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrova::CopyOnWrite {

bool isCopyOnWrite(const struct statfs& disk) {
    return disk.f_type == BTRFS_SUPER_MAGIC;
}

bool under(const std::filesystem::path& path) {
    struct statfs disk {};
    return ::statfs(path.c_str(), &disk) == 0 && isCopyOnWrite(disk);
}

std::optional<Space> space(int fd) {
    struct statfs disk {};
    if (::fstatfs(fd, &disk) != 0 || !isCopyOnWrite(disk))
        return std::nullopt;
    // The kinds of chunk (data, metadata, system, each in a profile or two while one is converted)
    // and the global reserve: a few, never as many as this.
    constexpr uint64_t slots = 32;
    // The kernel writes a header followed by the entries into one buffer; copying them out with
    // memcpy avoids reading the char array through another type.
    alignas(btrfs_ioctl_space_args) char
        answer[sizeof(btrfs_ioctl_space_args) + slots * sizeof(btrfs_ioctl_space_info)] = {};
    btrfs_ioctl_space_args header{};
    header.space_slots = slots;
    std::memcpy(answer, &header, sizeof(header));
    if (::ioctl(fd, BTRFS_IOC_SPACE_INFO, answer) != 0)
        return std::nullopt;
    std::memcpy(&header, answer, sizeof(header));
    auto entry = [&](uint64_t i) {
        btrfs_ioctl_space_info space{};
        std::memcpy(&space, answer + sizeof(header) + i * sizeof(space), sizeof(space));
        return space;
    };
    // Copies a chunk of each kind keeps on the device.
    auto copies = [](uint64_t flags) -> int64_t {
        if (flags & (BTRFS_BLOCK_GROUP_DUP | BTRFS_BLOCK_GROUP_RAID1 | BTRFS_BLOCK_GROUP_RAID10))
            return 2;
        if (flags & BTRFS_BLOCK_GROUP_RAID1C3)
            return 3;
        if (flags & BTRFS_BLOCK_GROUP_RAID1C4)
            return 4;
        return 1;
    };
    // Capped so that a used figure above the total gives 0 rather than wrapping round.
    auto unused = [](const btrfs_ioctl_space_info& space) {
        return static_cast<int64_t>(space.total_bytes - std::min<uint64_t>(space.used_bytes, space.total_bytes));
    };
    Space room;
    int64_t globalReserve = 0;
    // The bound keeps reads inside the buffer whatever count comes back.
    for (uint64_t i = 0; i < std::min<uint64_t>(header.total_spaces, slots); ++i) {
        const auto space = entry(i);
        if (space.flags & BTRFS_SPACE_INFO_GLOBAL_RSV) {
            globalReserve = static_cast<int64_t>(space.total_bytes);
        } else if (space.flags & BTRFS_BLOCK_GROUP_DATA) {
            room.dataFree += unused(space);
            room.dataCopies = copies(space.flags);
            room.mixed = room.mixed || (space.flags & BTRFS_BLOCK_GROUP_METADATA) != 0;
        } else if (space.flags & BTRFS_BLOCK_GROUP_METADATA) {
            room.metadataFree += unused(space);
            room.metadataCopies = copies(space.flags);
            // Metadata takes a chunk at a time, of a size that grows with the disk (256 MB at most):
            // as much as it holds now is left for it.
            room.metadataChunk = std::min<int64_t>(static_cast<int64_t>(space.total_bytes), 256 << 20);
        }
    }
    // Subtracted after the loop, as the reserve's entry may come before or after the metadata's;
    // 300 MB unused against a reserve of 512 MB leaves 0.
    room.metadataFree = std::max<int64_t>(0, room.metadataFree - globalReserve);
    btrfs_ioctl_fs_info_args fs{};
    if (::ioctl(fd, BTRFS_IOC_FS_INFO, &fs) != 0)
        return room;
    int64_t size = 0;
    // Ids can have gaps after a device is removed, so one that does not answer is skipped.
    for (uint64_t id = 1; id <= fs.max_id; ++id) {
        btrfs_ioctl_dev_info_args device{};
        device.devid = id;
        if (::ioctl(fd, BTRFS_IOC_DEV_INFO, &device) == 0) {
            room.unallocated += static_cast<int64_t>(
                device.total_bytes - std::min<uint64_t>(device.bytes_used, device.total_bytes));
            size += static_cast<int64_t>(device.total_bytes);
        }
    }
    room.dataChunk = std::min<int64_t>(size / 10, int64_t(1) << 30);
    return room;
}

std::optional<int64_t> dataRoom(int fd) {
    const auto room = space(fd);
    if (!room)
        return std::nullopt;
    // Unallocated space is raw device space, so one metadata chunk with its copies is set aside
    // and the rest is divided by the copies of data. With 10,240 MB unallocated, a 256 MB metadata
    // chunk kept twice and data kept twice, that is (10,240 - 512) / 2 = 4,864 MB.
    const int64_t forData =
        std::max<int64_t>(0, room->unallocated - room->metadataChunk * room->metadataCopies) / room->dataCopies;
    return room->dataFree + forData;
}

bool copiesWritesTo(int fd) {
    struct statfs disk {};
    int flags = 0;
    if (::fstatfs(fd, &disk) != 0 || !isCopyOnWrite(disk))
        return false;
    // Flags that cannot be read count as copying.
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
    // New files in the folder inherit the flag, while files already there keep their own. The
    // other flags are written back as read.
    flags |= FS_NOCOW_FL;
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// errno is put back, so a caller can commit while handling a failure and still report the first
// error.
bool commit(int fd) {
    const int code = errno;
    const bool done = fd >= 0 && ::syncfs(fd) == 0;
    errno = code;
    return done;
}

bool commit(const std::filesystem::path& folder) {
    const int code = errno;
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    errno = code;
    return fd && commit(fd.get());
}

} // namespace kestrova::CopyOnWrite
