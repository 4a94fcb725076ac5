#include "HomeOwnership.h"
#include "MountRoot.h"
#include "SafePath.h"
#include "UniqueDir.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::HomeOwnership {
namespace {

// Deeper folders are passed over rather than holding a descriptor per level without end.
constexpr size_t maxDepth = 256;

struct Walk {
    uid_t uid;
    gid_t gid;
    dev_t device;
    int64_t given = 0;

    // The entry is opened as itself (never through a link) and judged and changed through that
    // one descriptor, so nothing swapped in under its name after the look is touched.
    void entry(int dirFd, const char* name, size_t depth) {
        UniqueFd self(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!self)
            return;
        struct stat st {};
        if (::fstat(self.get(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_dev != device)
            return;
        // Files and folders only: a device node root made would hand the user the device itself.
        const bool handOver = S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 1);
        const bool toGive = st.st_uid == 0 && handOver;
        // What is bound here from elsewhere (a folder or a single file) is not the home's.
        if ((toGive || S_ISDIR(st.st_mode)) && isMountRoot(self.get()))
            return;
        if (toGive) {
            const gid_t group = st.st_gid == 0 ? gid : static_cast<gid_t>(-1);
            if (::fchownat(self.get(), "", uid, group, AT_EMPTY_PATH) == 0)
                ++given;
        }
        if (S_ISDIR(st.st_mode) && depth < maxDepth) {
            UniqueFd folder(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat again {};
            if (folder && ::fstat(folder.get(), &again) == 0 && again.st_ino == st.st_ino &&
                again.st_dev == st.st_dev)
                walk(std::move(folder), depth + 1);
        }
    }

    void walk(UniqueFd folder, size_t depth) {
        const int fd = folder.get();
        UniqueDir stream(::fdopendir(fd));
        if (!stream)
            return;
        folder.release();
        while (dirent* item = ::readdir(stream.get())) {
            if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
                continue;
            entry(fd, item->d_name, depth);
        }
    }
};

} // namespace

Outcome giveBack(const std::string& home, uid_t uid, gid_t gid) {
    if (home.empty() || home == "/" || uid == 0)
        return {0, std::string("no home folder of your own")};
    UniqueFd folder = SafePath::openDirectory(home, SafePath::Links::rootPlacedFollowed);
    if (!folder)
        return {0, std::string(std::strerror(errno))};
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0)
        return {0, std::string(std::strerror(errno))};
    // A home that is not the user's own is not theirs to be given.
    if (st.st_uid != uid)
        return {0, std::string("the home folder is not yours")};
    Walk walk{uid, gid, st.st_dev};
    walk.walk(std::move(folder), 1);
    return {walk.given, std::nullopt};
}

} // namespace kestrova::HomeOwnership
