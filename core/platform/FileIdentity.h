// What tells a file from another that took its name and then its inode number: a file system hands
// a freed inode number to the next new file, often within the same second (log rotation, atomic
// saves), so the inode alone, or a birth time in whole seconds, says nothing. Kept at full
// precision: the birth time in nanoseconds, the status-change time in nanoseconds where there is
// no birth time, and the inode generation where the file system keeps one.
#pragma once

#include "platform/FileInfo.h"

#include <cstdint>
#include <optional>

namespace kestrova {

struct FileIdentity {
    std::optional<int64_t> bornNs;
    // Only where there is no birth time: it moves on every change of the file, so a file that
    // merely changed since counts as another one, which is the safe side.
    std::optional<int64_t> changedNs;
    std::optional<int64_t> generation;

    bool operator==(const FileIdentity&) const = default;

    // From what statx gave, plus the generation when it was read.
    static FileIdentity of(const FileInfo& info, std::optional<int64_t> generation = std::nullopt);
    // The identity of the entry `name` of `dirFd` (AT_FDCWD: a path), not following a link;
    // empty when it cannot be read.
    static FileIdentity readAt(int dirFd, const char* name);
    // The inode generation of a regular file or folder (FS_IOC_GETVERSION), opened without
    // following a link or moving its access time; nothing where the file system keeps none.
    static std::optional<int64_t> generationAt(int dirFd, const char* name, const FileInfo& info);

    // Whether `now` can be the file `recorded` described. What either side lacks is not compared;
    // the birth time is compared in nanoseconds, or in whole seconds against `recordedBorn`
    // (rows stored before nanoseconds were kept).
    static bool sameFile(const FileIdentity& recorded, const std::optional<Date>& recordedBorn,
                         const FileIdentity& now, const std::optional<Date>& nowBorn);

    static int64_t nanoseconds(Date date);
};

} // namespace kestrova
