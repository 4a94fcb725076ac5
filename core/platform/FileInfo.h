// What the file system says about one item, read with statx without following a final symbolic
// link: type, inode, allocated bytes and times. The birth time is present only where the file
// system records it; nothing here is made up when Linux cannot tell.
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace kestrova {

struct FileInfo {
    enum class Type { regular, directory, symlink, other };

    Type type = Type::other;
    uint64_t device = 0;
    int64_t inode = 0;
    uint64_t links = 0;
    uint32_t mode = 0;
    uint32_t owner = 0;
    // Bytes allocated on disk (512-byte blocks), not the logical length.
    int64_t allocated = 0;
    int64_t length = 0;
    std::optional<Date> modified;
    std::optional<Date> accessed;
    std::optional<Date> statusChanged;
    std::optional<Date> born;

    bool isDirectory() const { return type == Type::directory; }
    bool isSymlink() const { return type == Type::symlink; }
    bool isRegular() const { return type == Type::regular; }

    // The item itself (a link is not followed). Sets errno and returns nothing when it fails.
    static std::optional<FileInfo> read(const std::string& path);
    // The entry `name` of the open directory `dirFd` (AT_FDCWD for the working directory).
    static std::optional<FileInfo> readAt(int dirFd, const char* name);
    // What an open descriptor refers to.
    static std::optional<FileInfo> readFd(int fd);

    // Something is there, following a final link: a dangling link counts as absent.
    static bool exists(const std::string& path);

    // A statx time stamp as a Date; also for scanners that call statx themselves.
    static Date dateOf(const statx_timestamp& stamp);
    // What statx answered when asked for `fields` (and maybe more besides), for callers that need
    // more of one answer than is kept here.
    static FileInfo of(const struct statx& raw);
    static constexpr unsigned fields = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO |
                                       STATX_SIZE | STATX_BLOCKS | STATX_ATIME | STATX_MTIME | STATX_CTIME |
                                       STATX_BTIME;
};

} // namespace kestrova
