#include "files/FolderWalk.h"

#include "Error.h"
#include "MountRoot.h"
#include "UniqueFd.h"
#include "files/DirectoryWalker.h"
#include "platform/NoAtime.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {

// One folder on the current path: its listing, read whole, and where the walk is in it.
struct FolderWalk::Frame {
    UniqueFd fd;
    int borrowed = -1; // the root, which stays the caller's
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string name;      // in the parent; empty for the root
    size_t pathLength = 0; // of path_ before this folder's name was added
    std::string listing;   // per entry: its type byte, its name, a NUL
    size_t next = 0;       // where the next entry starts in `listing`

    int descriptor() const { return borrowed >= 0 ? borrowed : fd.get(); }
    bool open() const { return borrowed >= 0 || bool(fd); }
};

FolderWalk::FolderWalk(std::stop_token stop, std::string rootPath, size_t openFolders)
    : stop_(std::move(stop)), path_(std::move(rootPath)), openFolders_(openFolders < 2 ? 2 : openFolders) {}

FolderWalk::~FolderWalk() = default;

size_t FolderWalk::depth() const {
    return frames_.empty() ? 0 : frames_.size() - 1;
}

void FolderWalk::push(int fd, uint64_t device, uint64_t inode, const char* name, bool owned) {
    auto frame = std::make_unique<Frame>();
    if (owned)
        frame->fd = UniqueFd(fd);
    else
        frame->borrowed = fd;
    frame->device = device;
    frame->inode = inode;
    frame->pathLength = path_.size();
    if (name) {
        frame->name = name;
        path_ += '/';
        path_ += name;
    }
    // The listing is read before anything is done to the entries (a removal changes the folder,
    // and a listing read while its folder changes may skip entries).
    if (buffer_.empty())
        buffer_.resize(32 * 1024);
    DirectoryReader reader(fd, buffer_);
    DirectoryReader::Entry entry{};
    while (reader.next(entry)) {
        frame->listing += static_cast<char>(entry.type);
        frame->listing += entry.name;
        frame->listing += '\0';
    }
    frames_.push_back(std::move(frame));
    // Only the deepest folders stay open; the root is the caller's and is never closed.
    size_t open = frames_.size() - lowestOpen_;
    while (open > openFolders_) {
        if (frames_[lowestOpen_]->borrowed < 0)
            frames_[lowestOpen_]->fd.reset();
        ++lowestOpen_;
        --open;
    }
}

bool FolderWalk::reopenParent() {
    size_t parent = frames_.size() - 2;
    Frame& below = *frames_.back();
    Frame& above = *frames_[parent];
    if (above.open())
        return true;
    UniqueFd fd(NoAtime::openAt(below.descriptor(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_dev != above.device || st.st_ino != above.inode)
        return false;
    above.fd = std::move(fd);
    lowestOpen_ = parent;
    return true;
}

void FolderWalk::giveUp(size_t from, Visitor& visitor) {
    std::string name = frames_[from]->name;
    while (frames_.size() > from) {
        visitor.abandoned();
        path_.resize(frames_.back()->pathLength);
        frames_.pop_back();
    }
    visitor.unreadable(frames_.back()->descriptor(), name.c_str(), ESTALE);
}

void FolderWalk::recover(Visitor& visitor) {
    // Only the top is open (its parent was closed), so every frame between the root and the top
    // is reached again by name, each checked to be the folder that was entered. Rare, so the
    // cost of a walk from the root does not matter.
    const size_t top = frames_.size() - 1;
    UniqueFd current;
    int at = frames_[0]->descriptor();
    for (size_t index = 1; index < top; ++index) {
        Frame& frame = *frames_[index];
        UniqueFd next(
            NoAtime::openAt(at, frame.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!next || ::fstat(next.get(), &st) != 0 || st.st_dev != frame.device || st.st_ino != frame.inode) {
            if (index > 1) {
                frames_[index - 1]->fd = std::move(current);
                lowestOpen_ = index - 1;
            }
            giveUp(index, visitor);
            return;
        }
        current = std::move(next);
        at = current.get();
    }
    // Every folder above is where it was: the top itself was moved away from its parent.
    if (top > 1) {
        frames_[top - 1]->fd = std::move(current);
        lowestOpen_ = top - 1;
    }
    giveUp(top, visitor);
}

bool FolderWalk::isMountedOn(int fd) const {
    struct statx self {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID | STATX_TYPE, &self) != 0)
        return true; // what cannot be told is not walked into by a removal
    return isMountRoot(self) || !rootMount_.sameMountAs(mountIdentityOf(self));
}

void FolderWalk::run(int rootFd, Visitor& visitor) {
    frames_.clear();
    lowestOpen_ = 0;
    struct stat root {};
    if (::fstat(rootFd, &root) != 0)
        throw Error(std::strerror(errno));
    const size_t rootLength = path_.size();
    if (oneFileSystem_)
        rootMount_ = mountIdentity(rootFd);
    push(rootFd, root.st_dev, root.st_ino, nullptr, false);
    while (!frames_.empty()) {
        Frame& frame = *frames_.back();
        if (frame.next >= frame.listing.size()) {
            // Done with this folder: back to its parent, opened again if it was closed.
            if (frames_.size() == 1) {
                frames_.clear();
                break;
            }
            if (!reopenParent()) {
                recover(visitor);
                continue;
            }
            std::unique_ptr<Frame> done = std::move(frames_.back());
            frames_.pop_back();
            done->fd.reset();
            path_.resize(done->pathLength);
            visitor.left(frames_.back()->descriptor(), done->name.c_str());
            continue;
        }
        if (stop_.stop_requested())
            throw Cancelled();
        auto type = static_cast<unsigned char>(frame.listing[frame.next]);
        const char* name = frame.listing.data() + frame.next + 1;
        frame.next += 1 + std::strlen(name) + 1;
        const int dirFd = frame.descriptor();
        if (!visitor.entry(dirFd, name, type))
            continue;
        UniqueFd child(NoAtime::openAt(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!child || ::fstat(child.get(), &st) != 0) {
            visitor.unreadable(dirFd, name, errno);
            continue;
        }
        if (oneFileSystem_ && isMountedOn(child.get())) {
            visitor.otherFileSystem(dirFd, name);
            continue;
        }
        visitor.entered(child.get());
        push(child.release(), st.st_dev, st.st_ino, name, true);
    }
    path_.resize(rootLength);
}

} // namespace kestrova
