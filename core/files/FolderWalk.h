// Walks a folder tree depth first without recursion and with a bounded number of open folders, so
// a tree of any depth (a program can nest folders a hundred thousand deep in a cache) neither
// overflows the stack nor runs out of descriptors. Each folder's listing is read whole when it is
// entered; folders above the deepest few are closed, and found again on the way back through ".."
// of the folder below, checked to be the one left (device and inode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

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
        virtual void unreadable(int parentFd, const char* name, int error) {
            (void)parentFd;
            (void)name;
            (void)error;
        }
    };

    static constexpr size_t defaultOpenFolders = 32;

    // `rootPath` names the root in folderPath(); it is never opened by its path.
    explicit FolderWalk(std::stop_token stop = {}, std::string rootPath = {},
                        size_t openFolders = defaultOpenFolders);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Walks what is inside the open folder `rootFd`, which stays the caller's. Throws Cancelled
    // when stopped, Error when a folder closed on the way down is no longer where it was on the
    // way back (the tree was moved meanwhile), and what the visitor throws.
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
    void reopenParent();

    std::stop_token stop_;
    std::string path_;
    size_t openFolders_;
    std::vector<std::unique_ptr<Frame>> frames_;
    size_t lowestOpen_ = 0; // frames below this index have their folder closed
    std::vector<char> buffer_;
};

} // namespace kestrova
