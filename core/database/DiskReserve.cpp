#include "database/DiskReserve.h"

#include "UniqueFd.h"
#include "platform/CopyOnWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace kestrova {

void DiskReserve::keep() const {
    hold(file_, bytes, given_);
    hold(loan_, loanBytes, lent_);
}

void DiskReserve::hold(const std::filesystem::path& file, int64_t room, bool& given) const {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return;
    struct stat st {};
    if ((::fstat(fd.get(), &st) == 0 && st.st_blocks * 512 >= room) || holdsJournal(fd.get()))
        return;
    // Given up on btrfs, it is taken again from the room the disk has, as much of it as there is:
    // nothing there keeps blocks for root, and the room is the program's own unless another program
    // took it meanwhile. What the program's writes took of it stays short until there is room.
    if (given && CopyOnWrite::under(file.parent_path())) {
        const int64_t held = st.st_blocks * 512;
        const auto free = freeBytes();
        constexpr int64_t unit = 65536;
        const int64_t want = free ? std::min(room, (held + *free) / unit * unit) : room;
        if (want > held && holdPastEnd(fd.get(), 0, want))
            given = want < room;
        return;
    }
    if (!roomToSpare(room))
        return;
    // A reserve only half made would be counted on for room it does not hold. A file system that
    // cannot hold blocks past a file's end gets a file of that length, read as empty all the same.
    if (!holdPastEnd(fd.get(), 0, room) && (errno != EOPNOTSUPP || ::posix_fallocate(fd.get(), 0, room) != 0))
        empty(fd.get(), st.st_blocks * 512 + room);
}

// The file itself stays: a disk whose metadata is full (btrfs) takes no new file, and the reserve
// could not be made again there once the removals have freed room.
bool DiskReserve::empty(int fd, int64_t held) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    // Blocks past a file's end go only with a cut below them.
    return ::ftruncate(fd, std::max<int64_t>(st.st_size, held)) == 0 && ::ftruncate(fd, 0) == 0;
}

void DiskReserve::keepPastEnd(const std::filesystem::path& file, int64_t room) const {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd)
        keepPastEnd(fd.get(), room);
}

void DiskReserve::keepPastEnd(int fd, int64_t room) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (st.st_blocks * 512 - st.st_size >= room || !roomToSpare(room))
        return;
    holdPastEnd(fd, st.st_size, room);
}

// Never the disk's last room: what was given up for a full disk is kept for the writes that needed
// it (a start's recovery of the runs it finds) until as much again is free.
bool DiskReserve::roomToSpare(int64_t room) const {
    const auto free = freeBytes();
    return !free || *free >= 2 * room;
}

// Blocks held past the end leave the file's contents as they were: the reserve reads as empty, and
// SQLite never sees the log's room.
bool DiskReserve::holdPastEnd(int fd, int64_t end, int64_t room) {
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, room) == 0;
}

bool DiskReserve::release() const {
    if (!giveUp(file_))
        return false;
    given_ = true;
    return true;
}

bool DiskReserve::lend() const {
    if (!giveUp(loan_))
        return false;
    lent_ = true;
    return true;
}

bool DiskReserve::giveUp(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_blocks == 0 ||
        holdsJournal(fd.get()))
        return false;
    // A nearly full btrfs disk may refuse even the cut (it needs room for its metadata), but never
    // the unlink: there the file goes, to be made again once there is room.
    return empty(fd.get(), st.st_blocks * 512) || ::unlink(file.c_str()) == 0;
}

bool DiskReserve::holdsJournal(int fd) {
    char first = 0;
    return ::pread(fd, &first, 1, 0) == 1 && first != 0;
}

bool DiskReserve::nearlyFull() const {
    const auto free = freeBytes();
    return free && *free < nearlyFullBelow;
}

bool DiskReserve::diskFull() const {
    const auto free = freeBytes();
    return free && *free < bytes;
}

// On a copy-on-write disk (btrfs) the free room counts a write only once its transaction commits,
// and every block a write replaced (a page of the database copied back, the log written again from
// its start) stays taken until then: a nearly full disk reads as having room it no longer has, and
// runs out of room that a commit would give back. There the transaction is committed first, where
// the room is near enough to matter; far from full, waiting for other programs' writes would cost
// more than the lag.
std::optional<int64_t> DiskReserve::freeBytes() const {
    const auto folder = file_.parent_path();
    struct statfs disk {};
    if (::statfs(folder.c_str(), &disk) != 0)
        return std::nullopt;
    auto free = [&] {
        const auto unit = disk.f_frsize ? disk.f_frsize : disk.f_bsize;
        return static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(unit);
    };
    if (CopyOnWrite::isCopyOnWrite(disk) && free() < nearlyFullBelow) {
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct statfs committed {};
        if (fd && ::syncfs(fd.get()) == 0 && ::fstatfs(fd.get(), &committed) == 0)
            disk = committed;
        // statfs counts the device's unallocated room as data's, which full data chunks may never get.
        if (const auto data = fd ? CopyOnWrite::dataRoom(fd.get()) : std::nullopt)
            return std::min(free(), *data);
    }
    return free();
}

} // namespace kestrova
