#include "cleanup/RemovalTarget.h"

#include "Error.h"
#include "SafePath.h"
#include "files/DirectoryWalker.h"
#include "files/FolderWalk.h"
#include "models/CleanupLog.h"
#include "platform/Clock.h"
#include "platform/NoAtime.h"
#include "platform/Trash.h"

#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

// Deletes everything below a folder, each folder once its contents are gone; keeps the first error.
class TreeRemoval : public FolderWalk::Visitor {
public:
    int first = 0;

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
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0)
            note(errno);
    }
    void unreadable(int parentFd, const char* name, int error) override {
        // No longer a folder (a link put in its place): the entry itself goes.
        if ((error == ENOTDIR || error == ELOOP) && ::unlinkat(parentFd, name, 0) == 0)
            return;
        note(error);
    }

private:
    void note(int error) {
        if (first == 0)
            first = error;
    }
};

// Removes the entry and everything below it through descriptors only, at any depth; 0 or the
// first error met.
int removeTree(int parentFd, const char* name) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
    UniqueFd folder(NoAtime::openAt(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return errno;
    TreeRemoval removal;
    try {
        FolderWalk walk;
        walk.run(folder.get(), removal);
    } catch (const Error&) {
        if (removal.first == 0)
            removal.first = ESTALE;
    }
    folder.reset();
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0)
        return removal.first != 0 ? removal.first : errno;
    return 0;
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
    held_ = UniqueFd(::openat(parent_.get(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!held_) {
        error_ = errno;
        return;
    }
    info_ = FileInfo::readFd(held_.get());
    if (!info_)
        error_ = errno;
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
                                            ? FileIdentity::generationAt(parent_.get(), name_.c_str(), *info_)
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
        throw Error(CleanupLog::changedSinceScanReason);
}

void RemovalTarget::ensureUnchanged() const {
    if (!parent_ || !info_)
        throw Error(std::strerror(error_ != 0 ? error_ : ENOENT));
    // Sizing or a quit wait may lie between reading the entry and acting on it.
    ensureHeld(parent_.get(), name_.c_str());
}

std::string RemovalTarget::moveToTrash(const Trash& trash) const {
    ensureUnchanged();
    return trash.moveToTrashAt(parent_.get(), name_, path_,
                               [this](int dirFd, const char* name) { ensureHeld(dirFd, name); });
}

void RemovalTarget::deleteForGood() const {
    ensureUnchanged();
    // Made beside the entry so the rename stays on its file system; 0700 and ours, so nothing can
    // be renamed over the entry once it is inside.
    std::string staging;
    for (int attempt = 0; staging.empty(); ++attempt) {
        std::string candidate = std::string(stagingPrefix) + newID().substr(0, 8);
        if (::mkdirat(parent_.get(), candidate.c_str(), 0700) == 0)
            staging = candidate;
        else if (errno != EEXIST || attempt >= 16)
            throw Error(std::strerror(errno));
    }
    UniqueFd folder(
        NoAtime::openAt(parent_.get(), staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder ||
        ::renameat2(parent_.get(), name_.c_str(), folder.get(), name_.c_str(), RENAME_NOREPLACE) != 0) {
        int code = errno;
        ::unlinkat(parent_.get(), staging.c_str(), AT_REMOVEDIR);
        throw Error(std::strerror(code));
    }
    try {
        ensureHeld(folder.get(), name_.c_str());
    } catch (...) {
        // Not the checked entry: it goes back under its name. Should yet another file have taken
        // the name meanwhile, it stays in the private folder rather than being lost.
        if (::renameat2(folder.get(), name_.c_str(), parent_.get(), name_.c_str(), RENAME_NOREPLACE) == 0)
            ::unlinkat(parent_.get(), staging.c_str(), AT_REMOVEDIR);
        throw;
    }
    int error = removeTree(folder.get(), name_.c_str());
    if (error != 0) {
        // What could not be removed goes back under its name, for the user to see.
        if (::renameat2(folder.get(), name_.c_str(), parent_.get(), name_.c_str(), RENAME_NOREPLACE) == 0)
            ::unlinkat(parent_.get(), staging.c_str(), AT_REMOVEDIR);
        throw Error(std::strerror(error));
    }
    ::unlinkat(parent_.get(), staging.c_str(), AT_REMOVEDIR);
    Trash::forgetInfo(path_);
}

int64_t RemovalTarget::sizeOr(int64_t fallback) const {
    if (!parent_)
        return fallback;
    try {
        return DirectoryWalker::sizeAt(parent_.get(), name_.c_str()).bytes;
    } catch (const Error&) {
        return fallback;
    }
}

UniqueFd RemovalTarget::openFolder() const {
    if (!parent_ || !info_) {
        errno = error_ != 0 ? error_ : ENOENT;
        return {};
    }
    UniqueFd folder(
        NoAtime::openAt(parent_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

void RemovalTarget::deleteAt(int parentFd, const std::string& name, const std::string& path) {
    if (int error = removeTree(parentFd, name.c_str()); error != 0)
        throw Error(std::strerror(error));
    Trash::forgetInfo(path);
}

} // namespace kestrova
