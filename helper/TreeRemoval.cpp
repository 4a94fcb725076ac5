#include "TreeRemoval.h"
#include "MountRoot.h"
#include "UniqueDir.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_set>

namespace kestrova {
namespace {

// One folder on the way down. Only the deepest few hold their folder open; a closed one is
// opened again through ".." of the folder below it when the walk comes back up, and must then be
// the very folder it was (device and inode), or the walk stops.
struct Level {
    size_t nameAt = 0; // its name in the walk's path, in the folder above
    size_t nameLength = 0;
    dev_t device = 0;
    ino_t inode = 0;
    UniqueDir stream;
    // Entries the stream gave that are still there. A folder read again from its start passes
    // over that many: what went is no longer listed, and what stayed keeps its order.
    uint64_t passed = 0;
    uint64_t skip = 0;
    int pending = 0;
    bool holdsKept = false; // something in it is kept: it stays, and that is no failure

    int fd() const { return ::dirfd(stream.get()); }
};

class Walk {
public:
    explicit Walk(const TreeRemoval::Rules& rules) : rules_(rules) {}

    TreeRemoval::Outcome run(int parentFd, const std::string& name);

private:
    int open(int at, const char* name, Level& level) const;
    int reopenAbove(size_t index);
    void stay(size_t index, int error, std::string_view name);
    bool isKept(size_t index, std::string_view name) const;
    bool stopNow();
    void countGone(const struct stat& st);
    static int64_t ownBlocks(int fd);

    const TreeRemoval::Rules& rules_;
    TreeRemoval::Outcome outcome_;
    std::vector<Level> levels_;
    std::string path_;     // the names of levels_ one after the other
    size_t firstOpen_ = 0; // the open levels are levels_[firstOpen_ ..]
    unsigned sinceCheck_ = 0;
    MountIdentity mount_; // of the folder the item lies in: the walk never leaves it
    // Files with several names met so far (the walk stays on one device): du counts each once.
    std::unordered_set<ino_t> linked_;
};

// Opens `name` below the folder `at`, checked on what was opened, not on an earlier look at the
// name: on the walk's mount, not the root of a mount, and the caller's own when that is the rule.
int Walk::open(int at, const char* name, Level& level) const {
    UniqueFd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return errno;
    struct statx self {};
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_UID | STATX_INO | STATX_MNT_ID, &self) != 0)
        return errno;
    if (!mount_.sameMountAs(mountIdentityOf(self)) || isMountRoot(self))
        return EXDEV;
    if (!rules_.anyOwner && self.stx_uid != rules_.owner)
        return EPERM;
    level.device = makedev(self.stx_dev_major, self.stx_dev_minor);
    level.inode = self.stx_ino;
    DIR* stream = ::fdopendir(fd.get());
    if (!stream)
        return errno;
    fd.release();
    level.stream.reset(stream);
    return 0;
}

// Opens levels_[index] again from the folder below it, which is open. The caller sets where its
// reading starts again once it knows whether that folder below stays.
int Walk::reopenAbove(size_t index) {
    Level& level = levels_[index];
    UniqueFd fd(::openat(levels_[index + 1].fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return errno;
    struct stat self {};
    if (::fstat(fd.get(), &self) != 0)
        return errno;
    if (self.st_dev != level.device || self.st_ino != level.inode)
        return ESTALE;
    DIR* stream = ::fdopendir(fd.get());
    if (!stream)
        return errno;
    fd.release();
    level.stream.reset(stream);
    firstOpen_ = index;
    return 0;
}

// An entry of levels_[index] that stays: counted, and among the first few named.
void Walk::stay(size_t index, int error, std::string_view name) {
    Level& level = levels_[index];
    level.pending = error;
    ++level.passed;
    ++outcome_.stayed;
    if (outcome_.stayedNames.size() >= TreeRemoval::namesShown)
        return;
    // The log cuts a field long before this.
    constexpr size_t longest = 1024;
    std::string relative;
    for (size_t i = 1; i <= index && relative.size() < longest; ++i) {
        relative.append(path_, levels_[i].nameAt, levels_[i].nameLength);
        relative += '/';
    }
    relative += name;
    if (relative.size() > longest)
        relative.resize(longest);
    outcome_.stayedNames.push_back(std::move(relative));
}

bool Walk::isKept(size_t index, std::string_view name) const {
    if (rules_.keep.empty())
        return false;
    std::string relative;
    for (size_t i = 1; i <= index; ++i) {
        relative.append(path_, levels_[i].nameAt, levels_[i].nameLength);
        relative += '/';
    }
    relative += name;
    for (const auto& kept : rules_.keep)
        if (kept == relative)
            return true;
    return false;
}

// A name that went frees what du counted for it: its blocks, unless another name of the same file
// was already counted.
void Walk::countGone(const struct stat& st) {
    // The last name of such a file shows one link, the others having gone before it.
    if (st.st_nlink > 1 ? !linked_.insert(st.st_ino).second : !linked_.empty() && linked_.contains(st.st_ino))
        return;
    outcome_.freed += static_cast<int64_t>(st.st_blocks) * 512;
}

// A folder's own blocks as it is about to go: its listing may have grown since it was first met.
int64_t Walk::ownBlocks(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : 0;
}

bool Walk::stopNow() {
    constexpr unsigned checkEvery = 64;
    if (!rules_.stop || ++sinceCheck_ < checkEvery)
        return false;
    sinceCheck_ = 0;
    return rules_.stop();
}

TreeRemoval::Outcome Walk::run(int parentFd, const std::string& name) {
    mount_ = mountIdentity(parentFd);
    if (!mount_.known) {
        outcome_.error = errno;
        return outcome_;
    }
    levels_.emplace_back();
    levels_.back().nameLength = name.size();
    path_ = name;
    if (int error = open(parentFd, name.c_str(), levels_.back()); error != 0) {
        outcome_.error = error;
        outcome_.stayed = 1;
        return outcome_;
    }
    if (rules_.topInode != 0 && levels_.back().inode != rules_.topInode) {
        outcome_.error = ESTALE;
        outcome_.stayed = 1;
        return outcome_;
    }
    std::string down;
    for (;;) {
        const size_t index = levels_.size() - 1;
        Level& level = levels_[index];
        const int fd = level.fd();
        bool descend = false;
        // readdir leaves errno as it was at the end of the folder: whatever the last entry's
        // handling left there (a name already gone) must not read as a failed listing.
        for (errno = 0; dirent* item = ::readdir(level.stream.get()); errno = 0) {
            const char* entry = item->d_name;
            if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0)
                continue;
            if (level.skip > 0) {
                --level.skip;
                continue;
            }
            if (stopNow()) {
                outcome_.error = ECANCELED;
                return outcome_;
            }
            if (isKept(index, entry)) {
                level.holdsKept = true;
                ++level.passed;
                ++outcome_.kept;
                continue;
            }
            struct stat st {};
            if (::fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    stay(index, errno, entry);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                down = entry;
                descend = true;
                break;
            }
            if (!rules_.anyOwner && st.st_uid != rules_.owner) {
                stay(index, EPERM, entry);
                continue;
            }
            // Counted once gone: a file that stays frees nothing, and one another hand removed first
            // (another run emptying the same folder) is that one's to count.
            if (::unlinkat(fd, entry, 0) == 0) {
                countGone(st);
                ++outcome_.removed;
            } else if (errno != ENOENT) {
                stay(index, errno, entry);
            }
        }
        if (!descend && errno != 0)
            level.pending = errno;

        if (descend) {
            if (levels_.size() >= TreeRemoval::maxDepth ||
                path_.size() + down.size() > TreeRemoval::maxPathBytes) {
                stay(index, ENAMETOOLONG, down);
                continue;
            }
            Level child;
            child.nameAt = path_.size();
            child.nameLength = down.size();
            if (int error = open(fd, down.c_str(), child); error != 0) {
                if (error != ENOENT)
                    stay(index, error, down);
                continue;
            }
            path_ += down;
            levels_.push_back(std::move(child));
            if (levels_.size() - firstOpen_ > TreeRemoval::openLevels)
                levels_[firstOpen_++].stream.reset();
            continue;
        }

        // This folder is done: it goes, unless something in it stayed.
        int error = level.pending;
        if (index == 0) {
            const int64_t blocks = ownBlocks(fd);
            level.stream.reset();
            if (!rules_.keepTop && error == 0 && !level.holdsKept) {
                if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0) {
                    outcome_.freed += blocks;
                    ++outcome_.removed;
                } else if (errno != ENOENT) {
                    error = errno;
                }
            }
            outcome_.error = error;
            return outcome_;
        }
        const bool reopen = !levels_[index - 1].stream;
        if (reopen) {
            if (int reopened = reopenAbove(index - 1); reopened != 0) {
                outcome_.error = reopened;
                return outcome_;
            }
        }
        const bool holdsKept = level.holdsKept;
        const int64_t blocks = ownBlocks(level.fd());
        const std::string done = path_.substr(level.nameAt, level.nameLength);
        path_.resize(level.nameAt);
        levels_.pop_back();
        Level& up = levels_.back();
        if (error == 0 && holdsKept) {
            // A folder on the way to what is kept stays with it.
            up.holdsKept = true;
            ++up.passed;
        } else if (error == 0) {
            // Emptied, yet not removable: something came in meanwhile, or the kernel says no. Gone
            // already, it went with what another run emptied: a walk back up through folders
            // removed meanwhile finds their ".." where they were, emptied too.
            if (::unlinkat(up.fd(), done.c_str(), AT_REMOVEDIR) == 0) {
                outcome_.freed += blocks;
                ++outcome_.removed;
            } else if (errno != ENOENT) {
                stay(index - 1, errno, done);
            }
        } else {
            up.pending = error;
            ++up.passed;
        }
        // Read again from the start, the folder passes over what stayed, this one included.
        if (reopen)
            up.skip = up.passed;
    }
}

} // namespace

TreeRemoval::Outcome TreeRemoval::run(int parentFd, const std::string& name, const Rules& rules) {
    return Walk(rules).run(parentFd, name);
}

} // namespace kestrova
