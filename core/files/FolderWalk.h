// Walks a folder tree depth first without recursion and with a bounded number of open folders, so
// a tree of any depth (a program can nest folders a hundred thousand deep in a cache) neither
// overflows the stack nor runs out of descriptors. Each folder's listing is read whole when it is
// entered; folders above the deepest few are closed, and found again on the way back through ".."
// of the folder below, checked to be the one left (device and inode). A folder moved away while
// the walk is below it costs only that folder: the walk finds its way back by name from the root
// and goes on.
#pragma once

#include "MountRoot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace kestrova {

class FolderWalk {
public:
    class Visitor {
    public:
        virtual ~Visitor() = default;
        // An entry of the folder being read, open as `dirFd`; `type` is a DT_ value, DT_UNKNOWN
        // where the file system does not say. True walks into it (only a folder is walked into).
        virtual bool entry(int dirFd, const char* name, unsigned char type) = 0;
        // A folder walked into, open as `fd`, before its entries.
        virtual void entered(int fd) { (void)fd; }
        // All entries of a folder walked into are done; `parentFd` holds it as `name`.
        virtual void left(int parentFd, const char* name) {
            (void)parentFd;
            (void)name;
        }
        // A folder that could not be opened (errno value `error`): nothing below it is visited.
        // ESTALE: a folder walked into that was moved away meanwhile, so the walk could not come
        // back out of it the way it went in; `parentFd` is the folder it was in, `name` its old
        // name there. What was left of it is not visited; abandoned() was called first.
        virtual void unreadable(int parentFd, const char* name, int error) {
            (void)parentFd;
            (void)name;
            (void)error;
        }
        // A folder walked into that the walk gives up on (it or a folder above it was moved
        // away): called instead of left(), deepest first.
        virtual void abandoned() {}
        // A folder not walked into because another file system is mounted on it (only with
        // keepToOneFileSystem()).
        virtual void otherFileSystem(int parentFd, const char* name) {
            (void)parentFd;
            (void)name;
        }
    };

    static constexpr size_t defaultOpenFolders = 32;

    // `rootPath` names the root in folderPath(); it is never opened by its path.
    explicit FolderWalk(std::stop_token stop = {}, std::string rootPath = {},
                        size_t openFolders = defaultOpenFolders);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Never walks into a folder on which a file system is mounted (another one, or a bind mount
    // of the root's own): what a removal must never reach.
    void keepToOneFileSystem() { oneFileSystem_ = true; }

    // Walks what is inside the open folder `rootFd`, which stays the caller's. Throws Cancelled
    // when stopped, and what the visitor throws.
    void run(int rootFd, Visitor& visitor);

    // The path of the folder whose entries are being visited: the root's path, then "/name" for
    // each folder walked into.
    const std::string& folderPath() const { return path_; }
    // How deep that folder lies: 0 for the root.
    size_t depth() const;

private:
    struct Frame;

    void push(int fd, uint64_t device, uint64_t inode, const char* name, bool owned);
    // Makes sure the frame below the top has its folder open again; the top is still open.
    // False when it is no longer the top's parent.
    bool reopenParent();
    // Finds the frames below the top again by name from the root, and gives up on the first
    // that is no longer where it was, with every frame above it.
    void recover(Visitor& visitor);
    void giveUp(size_t from, Visitor& visitor);
    bool isMountedOn(int fd) const;

    std::stop_token stop_;
    std::string path_;
    size_t openFolders_;
    std::vector<std::unique_ptr<Frame>> frames_;
    size_t lowestOpen_ = 0; // frames below this index have their folder closed
    bool oneFileSystem_ = false;
    MountIdentity rootMount_;
    std::vector<char> buffer_;
};

} // namespace kestrova
