/*
 * Condenses what statx reports about a file, plus its inode generation, into an identity that can
 * be stored and compared later. `readAt` reads the entry's information first, then opens the entry
 * for its generation, and `of` joins the two. `sameFile` looks for a contradiction between two
 * identities: a fact missing on either side proves nothing, so two empty identities count as the
 * same file.
 */
#include "platform/FileIdentity.h"

#include "platform/NoAtime.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace kestrova {

int64_t FileIdentity::nanoseconds(Date date) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
}

// At most one of the two times is set: the status-change time stands in only when the birth time
// is unknown.
FileIdentity FileIdentity::of(const FileInfo& info, std::optional<int64_t> generation) {
    FileIdentity identity;
    if (info.born)
        identity.bornNs = nanoseconds(*info.born);
    else if (info.statusChanged)
        identity.changedNs = nanoseconds(*info.statusChanged);
    identity.generation = generation;
    return identity;
}

std::optional<int64_t> FileIdentity::generationAt(int dirFd, const char* name, const FileInfo& info) {
    // Opening anything else could block (a FIFO) or act on a device.
    if (!info.isRegular() && !info.isDirectory())
        return std::nullopt;
    // The entry can be replaced after its type was checked, so the flags repeat the guard: a link
    // is refused, a FIFO does not block, and a terminal does not become the controlling one.
    UniqueFd fd(NoAtime::openAt(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat opened {};
    // The inode must match the one in `info`, or one file's generation would be joined to
    // another's times.
    if (::fstat(fd.get(), &opened) != 0 || static_cast<int64_t>(opened.st_ino) != info.inode)
        return std::nullopt;
    int generation = 0;
    if (::ioctl(fd.get(), FS_IOC_GETVERSION, &generation) != 0)
        return std::nullopt;
    // Widened through unsigned, so a generation with its top bit set stays positive: -1 becomes
    // 4294967295.
    return static_cast<int64_t>(static_cast<unsigned>(generation));
}

FileIdentity FileIdentity::readAt(int dirFd, const char* name) {
    auto info = FileInfo::readAt(dirFd, name);
    if (!info)
        return {};
    return of(*info, generationAt(dirFd, name, *info));
}

bool FileIdentity::sameFile(const FileIdentity& recorded, const std::optional<Date>& recordedBorn,
                            const FileIdentity& now, const std::optional<Date>& nowBorn) {
    // Births at 10.2 s and 10.9 s differ when both sides have nanoseconds. If one side has only
    // its date, both round down to 10 and pass.
    if (recorded.bornNs && now.bornNs) {
        if (*recorded.bornNs != *now.bornNs)
            return false;
    } else if (recordedBorn && nowBorn &&
               std::chrono::floor<std::chrono::seconds>(*nowBorn) !=
                   std::chrono::floor<std::chrono::seconds>(*recordedBorn)) {
        return false;
    }
    if (recorded.changedNs && now.changedNs && *recorded.changedNs != *now.changedNs)
        return false;
    if (recorded.generation && now.generation && *recorded.generation != *now.generation)
        return false;
    return true;
}

} // namespace kestrova
