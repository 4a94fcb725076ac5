#include "removal/RemovalTarget.h"

#include "Error.h"
#include "MountRoot.h"
#include "SafePath.h"
#include "files/DirectoryWalker.h"
#include "files/FolderWalk.h"
#include "models/CleanupLog.h"
#include "platform/Clock.h"
#include "platform/MountWatch.h"
#include "platform/NoAtime.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "removal/MustStay.h"

#include <cerrno>
#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

// Deletes everything below a folder, each folder once its contents are gone, never reaching into
// another file system mounted inside; counts what stays and keeps the first reason.
class TreeRemoval : public FolderWalk::Visitor {
public:
    int64_t entriesLeft = 0;
    std::string reason;
    // A folder was moved away while the walk was below it (not counted as left: what it held
    // may have gone with the walk, or lie elsewhere in the tree now, unlisted).
    bool moved = false;

    bool entry(int dirFd, const char* name, unsigned char type) override {
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                note(errno);
                return false;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR)
            return true;
        if (::unlinkat(dirFd, name, 0) != 0)
            note(errno);
        return false;
    }
    void left(int parentFd, const char* name) override {
        // A folder still holding what could not go stays; that is counted below it already.
        // One that holds a folder moved into it during the walk is walked again.
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 &&
            ((errno != ENOTEMPTY && errno != EEXIST) || (entriesLeft == 0 && !moved)))
            note(errno);
    }
    void unreadable(int parentFd, const char* name, int error) override {
        // No longer a folder (a link put in its place): the entry itself goes.
        if ((error == ENOTDIR || error == ELOOP) && ::unlinkat(parentFd, name, 0) == 0)
            return;
        if (error == ESTALE) {
            moved = true;
            return;
        }
        note(error);
    }
    void otherFileSystem(int, const char*) override { noteText(RemovalTarget::otherFileSystemText); }

    void note(int error) { noteText(std::strerror(error)); }
    void noteText(const char* text) {
        if (entriesLeft++ == 0)
            reason = text;
    }
};

bool folderIsEmpty(int folderFd) {
    std::vector<char> buffer(4096);
    // Read from the start again: the walk left the descriptor's listing at its end.
    ::lseek(folderFd, 0, SEEK_SET);
    DirectoryReader reader(folderFd, buffer);
    DirectoryReader::Entry entry{};
    return !reader.next(entry);
}

// True when the entry `name` of `parentFd` is the root of a mount: never removed, nor entered.
bool isMountPoint(int parentFd, const char* name) {
    return isMountedAt(parentFd, name);
}

bool isBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// Empties a folder around what must stay (see RemovalTarget::emptyAround): each entry goes whole
// unless it is kept, is a mount, or leads to one of those, which is walked into instead. Moving to
// the Trash takes a folder with any mount below it, so the mounts below are read again whenever
// the mount table has changed since (another program may mount while the folder is emptied).
class AroundRemoval : public FolderWalk::Visitor {
public:
    using MountsBelow = std::function<std::vector<std::string>()>;

    AroundRemoval(const Trash* trash, const MustStay& stay, std::stop_token stop, MountsBelow mountsBelow)
        : trash_(trash), stay_(stay), mountsBelow_(std::move(mountsBelow)), stop_(std::move(stop)) {
        out.whole = false;
        if (trash_)
            mounts_ = mountsBelow_();
    }

    RemovalTarget::Emptied out;
    FolderWalk* walk = nullptr;

    bool entry(int dirFd, const char* name, unsigned char) override {
        const std::string path = walk->folderPath() + "/" + name;
        if (stay_.keeps(path)) {
            if (out.kept++ == 0)
                out.firstKept = path;
            return false;
        }
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                note(std::strerror(errno));
            return false;
        }
        // Looked at before any Trash is: a mount (a folder or a file bound there) is never given
        // a Trash folder of its own, nor emptied.
        if (isMountPoint(dirFd, name)) {
            note(RemovalTarget::otherFileSystemText);
            return false;
        }
        if (trash_ && S_ISDIR(st.st_mode) && watch_.changed())
            mounts_ = mountsBelow_();
        if (S_ISDIR(st.st_mode) && (stay_.mayKeepBelow(path) || holdsMount(path)))
            return true;
        int64_t bytes = static_cast<int64_t>(st.st_blocks) * 512;
        if (S_ISDIR(st.st_mode)) {
            try {
                bytes = DirectoryWalker::sizeAt(dirFd, name).bytes;
            } catch (const std::exception&) {
            }
        }
        try {
            if (trash_)
                trash_->moveToTrashAt(dirFd, name, path);
            else
                RemovalTarget::deleteAt(dirFd, name, path, stop_);
            out.bytes += bytes;
        } catch (const RemovalTarget::PartlyRemoved& left) {
            // What went of the entry is freed all the same: what it measured, less what stays.
            int64_t stays = bytes;
            try {
                stays = DirectoryWalker::sizeAt(dirFd, name).bytes;
            } catch (const std::exception&) {
            }
            out.bytes += std::max<int64_t>(0, bytes - stays);
            // Cut short by a stop, not refused: the walk ends at its next entry.
            if (dynamic_cast<const RemovalTarget::Stopped*>(&left)) {
                out.stopped = true;
                return false;
            }
            out.entriesLeft += left.entriesLeft() - 1;
            note(left.reason());
        } catch (const std::exception& error) {
            note(error.what());
        }
        return false;
    }
    void left(int parentFd, const char* name) override {
        // A folder walked into goes once nothing stays in it; one that leads to what stays stays.
        struct stat st {};
        const bool measured = ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) {
            if (measured)
                out.bytes += static_cast<int64_t>(st.st_blocks) * 512;
        } else if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
            note(std::strerror(errno));
        }
    }
    void unreadable(int, const char*, int error) override { note(std::strerror(error)); }
    void otherFileSystem(int, const char*) override { note(RemovalTarget::otherFileSystemText); }

private:
    bool holdsMount(const std::string& path) const {
        for (const auto& mount : mounts_)
            if (isBelow(mount, path))
                return true;
        return false;
    }
    void note(std::string_view text) {
        if (out.entriesLeft++ == 0)
            out.reason = text;
    }

    const Trash* trash_;
    const MustStay& stay_;
    MountsBelow mountsBelow_;
    std::stop_token stop_;
    // Made before the mounts are first read, so no change after that read goes unseen.
    MountWatch watch_;
    std::vector<std::string> mounts_;
};

// FileInfo keeps the device as statx gives it: the major number above the minor.
bool sameEntry(const struct stat& st, const FileInfo* expected) {
    const uint64_t device = (uint64_t(major(st.st_dev)) << 32) | minor(st.st_dev);
    return !expected || (static_cast<int64_t>(st.st_ino) == expected->inode && device == expected->device);
}

// Removes the entry and everything below it through descriptors only, at any depth, on its own file
// system only. With `expected`, only that entry (compared right before it is unlinked, or once
// its folder is open). Throws Error with the first reason when something stays, and Stopped when
// `stop` ended the walk between two entries.
void removeTree(int parentFd, const char* name, const FileInfo* expected, std::stop_token stop) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw Error(std::strerror(errno));
    if (!sameEntry(st, expected))
        throw RemovalTarget::Changed();
    if (S_ISDIR(st.st_mode) && isMountPoint(parentFd, name))
        throw RemovalTarget::PartlyRemoved(1, RemovalTarget::otherFileSystemText);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name, 0) != 0)
            throw Error(std::strerror(errno));
        return;
    }
    UniqueFd folder(NoAtime::openAt(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        throw Error(std::strerror(errno));
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0 || !sameEntry(opened, expected) || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev)
        throw RemovalTarget::Changed();
    // A folder moved while the walk was below it is no longer where the walk left it: it went
    // out of the item (nothing of it is the item's any more), or elsewhere inside it, under a
    // name read after the listings were. The folder is walked again for what is still in it; a
    // mover that never rests is given a few rounds, then what it keeps in the item is left.
    constexpr int rounds = 4;
    TreeRemoval removal;
    for (int round = 0; round < rounds; ++round) {
        removal = TreeRemoval();
        ::lseek(folder.get(), 0, SEEK_SET);
        FolderWalk walk(stop);
        walk.keepToOneFileSystem();
        try {
            walk.run(folder.get(), removal);
        } catch (const Cancelled&) {
            throw RemovalTarget::Stopped();
        }
        if (!removal.moved || removal.entriesLeft > 0 || folderIsEmpty(folder.get()))
            break;
    }
    if (removal.moved && removal.entriesLeft == 0 && !folderIsEmpty(folder.get()))
        removal.noteText(std::strerror(ESTALE));
    folder.reset();
    if (removal.entriesLeft > 0) {
        // Nothing below could stay unless the folder does: it is left with what it holds.
        throw RemovalTarget::PartlyRemoved(removal.entriesLeft, removal.reason);
    }
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0)
        throw Error(std::strerror(errno));
}

} // namespace

RemovalTarget::RemovalTarget(std::string path) : path_(std::move(path)) {
    auto [parent, name] = SafePath::split(path_);
    name_ = std::move(name);
    if (name_.empty() || name_ == "." || name_ == ".." || parent.empty()) {
        error_ = EINVAL;
        return;
    }
    // Links only root can have placed (a /home that points elsewhere) are let through; any other
    // link met on the way means the path no longer leads where the scan looked.
    parent_ = SafePath::openDirectory(parent, SafePath::Links::rootPlacedFollowed);
    if (!parent_) {
        error_ = errno;
        linkOnTheWay_ = error_ == ELOOP;
        return;
    }
    parentFd_ = parent_.get();
    folder_.fd = parentFd_;
    // Unknown where the kernel does not say: nothing is then taken for mounted elsewhere.
    struct statx facts {};
    if (::statx(parentFd_, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_INO | STATX_MNT_ID | STATX_TYPE,
                &facts) == 0) {
        folder_.device = makedev(facts.stx_dev_major, facts.stx_dev_minor);
        folder_.inode = facts.stx_ino;
        folder_.mount = mountIdentityOf(facts);
    }
    readEntry();
}

RemovalTarget::RemovalTarget(std::string path, const std::string& parentPath, const Folder& parent)
    : path_(std::move(path)) {
    auto [folder, name] = SafePath::split(path_);
    name_ = std::move(name);
    if (name_.empty() || name_ == "." || name_ == ".." || folder.empty() || folder != parentPath ||
        parent.fd < 0) {
        error_ = EINVAL;
        return;
    }
    folder_ = parent;
    parentFd_ = parent.fd;
    readEntry();
}

UniqueFd RemovalTarget::parentCopy() const {
    return UniqueFd(parentFd_ >= 0 ? ::fcntl(parentFd_, F_DUPFD_CLOEXEC, 0) : -1);
}

void RemovalTarget::readEntry() {
    held_ = UniqueFd(::openat(parentFd_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!held_) {
        error_ = errno;
        return;
    }
    struct statx entry {};
    if (::statx(held_.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                FileInfo::fields | STATX_MNT_ID, &entry) != 0) {
        error_ = errno;
        return;
    }
    info_ = FileInfo::of(entry);
    // Seen from the scan root, what is mounted here is another file system even when it is a bind
    // mount of the same disk: a device of its own, or the mark the kernel puts on a mount's root.
    // The mount, not the device: on an overlay a file reports its layer's device, its folder the
    // overlay's.
    anotherFileSystem_ =
        isMountRoot(entry) || (folder_.mount.known && !folder_.mount.sameMountAs(mountIdentityOf(entry)));
}

RemovalTarget::State RemovalTarget::check(const Recorded& recorded) const {
    if (linkOnTheWay_)
        return State::changed;
    if (!info_)
        return State::missing;
    if (recorded.inode && info_->inode != *recorded.inode)
        return State::changed;
    // The generation needs the entry opened: read only when there is one to compare with.
    auto now = FileIdentity::of(*info_, recorded.identity.generation
                                            ? FileIdentity::generationAt(parentFd_, name_.c_str(), *info_)
                                            : std::nullopt);
    if (!FileIdentity::sameFile(recorded.identity, Clock::date(recorded.born), now, info_->born))
        return State::changed;
    return State::present;
}

void RemovalTarget::ensureHeld(int dirFd, const char* name) const {
    // The held entry's inode stays allocated, so no other file can carry its number meanwhile.
    auto now = FileInfo::readAt(dirFd, name);
    if (!now)
        throw Error(std::strerror(errno));
    if (now->inode != info_->inode || now->device != info_->device)
        throw RemovalTarget::Changed();
}

void RemovalTarget::ensureUnchanged() const {
    if (parentFd_ < 0 || !info_)
        throw Error(std::strerror(error_ != 0 ? error_ : ENOENT));
    // Sizing or a quit wait may lie between reading the entry and acting on it.
    ensureHeld(parentFd_, name_.c_str());
}

std::vector<std::string> RemovalTarget::mountsBelow() const {
    // The kernel names mounts by the path it resolved; the item's own path may go through a link
    // only root placed, so the folder's resolved path is what is looked for.
    char resolved[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(held_.get());
    const ssize_t length = ::readlink(self.c_str(), resolved, sizeof resolved - 1);
    if (length <= 0)
        return {};
    const std::string folder(resolved, static_cast<size_t>(length));
    std::vector<std::string> mounts;
    for (const auto& mount : Volumes::mountedBelow(folder))
        mounts.push_back(path_ + mount.substr(folder == "/" ? 0 : folder.size()));
    return mounts;
}

bool RemovalTarget::holdsWhatStays(const MustStay& stay, bool mounts) const {
    if (!info_ || !info_->isDirectory())
        return false;
    return stay.mayKeepBelow(path_) || (mounts && !mountsBelow().empty());
}

RemovalTarget::Emptied RemovalTarget::moveToTrash(const Trash& trash) const {
    return moveToTrash(trash, MustStay());
}

RemovalTarget::Emptied RemovalTarget::moveToTrash(const Trash& trash, const MustStay& stay,
                                                  std::stop_token stop) const {
    ensureUnchanged();
    if (anotherFileSystem_)
        throw PartlyRemoved(1, otherFileSystemText);
    // A Trash move takes a folder whole, mounts and all: one holding a mount is emptied instead.
    if (holdsWhatStays(stay, true)) {
        Emptied emptied = emptyAround(&trash, stay, false, std::move(stop));
        if (emptied.stopped)
            throw Stopped(emptied.bytes);
        if (emptied.entriesLeft > 0)
            throw PartlyRemoved(emptied.entriesLeft, emptied.reason, emptied.bytes);
        return emptied;
    }
    trash.moveToTrashAt(parentFd_, name_, path_,
                        [this](int dirFd, const char* name) { ensureHeld(dirFd, name); });
    return {};
}

RemovalTarget::Emptied RemovalTarget::emptyAround(const Trash* trash, const MustStay& stay, bool keepTop,
                                                  std::stop_token stop) const {
    Emptied emptied;
    emptied.whole = false;
    UniqueFd folder = openFolder();
    if (!folder) {
        if (errno == 0)
            throw Changed();
        emptied.entriesLeft = 1;
        emptied.reason = std::strerror(errno);
        return emptied;
    }
    AroundRemoval removal(trash, stay, stop, [this] { return mountsBelow(); });
    FolderWalk walk(stop, path_);
    walk.keepToOneFileSystem();
    removal.walk = &walk;
    try {
        walk.run(folder.get(), removal);
    } catch (const Cancelled&) {
        removal.out.stopped = true;
    } catch (const std::exception& error) {
        removal.out.entriesLeft += 1;
        if (removal.out.reason.empty())
            removal.out.reason = error.what();
    }
    folder.reset();
    if (!keepTop && !removal.out.stopped && removal.out.entriesLeft == 0 && removal.out.kept == 0) {
        struct stat st {};
        const bool measured = ::fstatat(parentFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (::unlinkat(parentFd_, name_.c_str(), AT_REMOVEDIR) == 0 && measured)
            removal.out.bytes += static_cast<int64_t>(st.st_blocks) * 512;
    }
    return removal.out;
}

RemovalTarget::Changed::Changed() : Error(CleanupLog::changedSinceScanReason) {}

RemovalTarget::PartlyRemoved::PartlyRemoved(int64_t entriesLeft, std::string reason,
                                            std::optional<int64_t> bytesGone)
    : Error(entriesLeftText + std::to_string(entriesLeft) + " (" + reason + ")"), entriesLeft_(entriesLeft),
      reason_(std::move(reason)), bytesGone_(bytesGone) {}

RemovalTarget::PartlyRemoved::PartlyRemoved(const char* text, std::optional<int64_t> bytesGone)
    : Error(text), entriesLeft_(0), reason_(text), bytesGone_(bytesGone) {}

RemovalTarget::Stopped::Stopped(std::optional<int64_t> bytesGone) : PartlyRemoved(stoppedText, bytesGone) {}

RemovalTarget::Emptied RemovalTarget::deleteForGood() const {
    return deleteForGood(MustStay());
}

RemovalTarget::Emptied RemovalTarget::deleteForGood(const MustStay& stay, Staging* staging,
                                                    std::stop_token stop) const {
    // Whatever took the name since the entry was read is told apart where it is acted on: in the
    // private folder, once the folder is open, or right before an unlink in place.
    if (parentFd_ < 0 || !info_)
        throw Error(std::strerror(error_ != 0 ? error_ : ENOENT));
    if (anotherFileSystem_)
        throw PartlyRemoved(1, otherFileSystemText);
    // Deleting never enters a mount; only what the ignore list keeps needs the folder emptied.
    if (holdsWhatStays(stay, false)) {
        Emptied emptied = emptyAround(nullptr, stay, false, std::move(stop));
        if (emptied.stopped)
            throw Stopped(emptied.bytes);
        if (emptied.entriesLeft > 0)
            throw PartlyRemoved(emptied.entriesLeft, emptied.reason, emptied.bytes);
        return emptied;
    }
    Staging own;
    Staging& into = staging ? *staging : own;
    // A folder kept from an earlier entry may have been taken away meanwhile: a new one is made.
    for (bool fresh = !into.folder_;; fresh = true) {
        // A full disk has no room for the folder, but deleting only frees space: the entry goes
        // where it is, compared with the held one right before it is unlinked (a folder: once it
        // is open).
        if (!into.readyIn(folder_)) {
            deleteInPlace(stop);
            return {};
        }
        if (::renameat2(parentFd_, name_.c_str(), into.folder_.get(), name_.c_str(), RENAME_NOREPLACE) == 0)
            break;
        const int code = errno;
        into.retire();
        // Another entry under the name (a mount put there cannot be renamed) is told as changed.
        ensureHeld(parentFd_, name_.c_str());
        // On an overlay a folder of the lower layer cannot be renamed (the kernel answers EXDEV)
        // but can be deleted: it goes where it is, as on a full disk, whose metadata (btrfs) may
        // take the folder and refuse the rename.
        if (code == ENOSPC || code == EDQUOT)
            into.refusedRoomOn(folder_.device);
        if (code == EXDEV || code == ENOSPC || code == EDQUOT) {
            deleteInPlace(stop);
            return {};
        }
        if (fresh)
            throw Error(std::strerror(code));
    }
    // What is not removed goes back under its name: another file that took the name before the
    // rename, or what could not be deleted, for the user to see. Should yet another file have
    // taken the name meanwhile, it stays in the private folder rather than being lost.
    try {
        // Compared with the held entry there before anything is unlinked.
        removeTree(into.folder_.get(), name_.c_str(), &*info_, stop);
    } catch (...) {
        if (::renameat2(into.folder_.get(), name_.c_str(), parentFd_, name_.c_str(), RENAME_NOREPLACE) != 0)
            into.retire();
        throw;
    }
    Trash::forgetInfo(path_);
    return {};
}

bool RemovalTarget::Staging::readyIn(const Folder& parent) {
    const int parentFd = parent.fd;
    if (folder_ && parent.mount.known && parent.device == parentDevice_ && parent.inode == parentInode_)
        return true;
    retire();
    if (std::ranges::find(noRoomOn_, parent.device) != noRoomOn_.end())
        return false;
    // Made beside the entry so the rename stays on its file system; 0700 and ours, so nothing can
    // be renamed over the entry once it is inside.
    for (int attempt = 0; name_.empty(); ++attempt) {
        std::string candidate = std::string(stagingPrefix) + newID().substr(0, 8);
        if (::mkdirat(parentFd, candidate.c_str(), 0700) == 0)
            name_ = std::move(candidate);
        else if (errno == ENOSPC || errno == EDQUOT) {
            refusedRoomOn(parent.device);
            return false;
        } else if (errno == EMLINK)
            return false;
        else if (errno != EEXIST || attempt >= 16)
            throw Error(std::strerror(errno));
    }
    folder_ =
        UniqueFd(NoAtime::openAt(parentFd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    parent_ = UniqueFd(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
    if (!folder_ || !parent_) {
        const int code = errno;
        ::unlinkat(parentFd, name_.c_str(), AT_REMOVEDIR);
        folder_.reset();
        parent_.reset();
        name_.clear();
        throw Error(std::strerror(code));
    }
    parentDevice_ = parent.device;
    parentInode_ = parent.inode;
    return true;
}

void RemovalTarget::Staging::refusedRoomOn(dev_t device) {
    if (std::ranges::find(noRoomOn_, device) == noRoomOn_.end())
        noRoomOn_.push_back(device);
}

void RemovalTarget::Staging::retire() {
    if (!folder_)
        return;
    folder_.reset();
    ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
    parent_.reset();
    name_.clear();
}

void RemovalTarget::deleteInPlace(std::stop_token stop) const {
    removeTree(parentFd_, name_.c_str(), &*info_, std::move(stop));
    Trash::forgetInfo(path_);
}

int64_t RemovalTarget::sizeOr(int64_t fallback) const {
    if (parentFd_ < 0)
        return fallback;
    try {
        return DirectoryWalker::sizeAt(parentFd_, name_.c_str()).bytes;
    } catch (const Error&) {
        return fallback;
    }
}

UniqueFd RemovalTarget::openFolder() const {
    if (parentFd_ < 0 || !info_) {
        errno = error_ != 0 ? error_ : ENOENT;
        return {};
    }
    UniqueFd folder(
        NoAtime::openAt(parentFd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return {};
    // Only the folder that was read, not one put under its name since.
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0 || static_cast<int64_t>(opened.st_ino) != info_->inode) {
        errno = 0;
        return {};
    }
    return folder;
}

void RemovalTarget::deleteAt(int parentFd, const std::string& name, const std::string& path,
                             std::stop_token stop) {
    removeTree(parentFd, name.c_str(), nullptr, std::move(stop));
    Trash::forgetInfo(path);
}

} // namespace kestrova
