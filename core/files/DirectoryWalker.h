// Measures how much disk space a file or folder tree occupies (allocated bytes, never logical
// lengths, and the folders' own blocks as well as the files'), reads the few attributes of one item
// that a finding stores and lists a folder's names. Every scan and every removal report sizes
// through here, so an item measures the same wherever it is shown.
// The walk works on open directory descriptors (openat/fstatat) so scanners that already hold a
// folder open can size its entries without rebuilding path strings.
#pragma once

#include "platform/Clock.h"
#include "platform/FileIdentity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

namespace kestrova {

class IgnoreList;

struct DirectorySize {
    // Allocated bytes of everything counted, as `du` counts them: files, folders (the measured
    // one included), links and other items. A folder of many empty files occupies the blocks of
    // its listing.
    int64_t bytes = 0;
    int64_t items = 0; // number of regular files counted
    // Folders in the tree that could not be opened: counted as empty, never silently.
    int64_t unreadable = 0;

    // Whether nothing worth removing is inside, judged by content: no file at all. An empty
    // folder, or one holding only empty folders and links, still occupies blocks of its own.
    bool holdsNoFiles() const { return items == 0; }

    bool operator==(const DirectorySize&) const = default;
};

// Files with several hard links met during one or more walks; each is counted the first time only.
class SeenInodes {
public:
    // True the first time a (device, inode) pair is offered.
    bool firstTime(uint64_t device, uint64_t inode) { return seen_.insert(Key{device, inode}).second; }
    // True until a file with several links was offered.
    bool empty() const { return seen_.empty(); }

private:
    struct Key {
        uint64_t device;
        uint64_t inode;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& key) const noexcept {
            return std::hash<uint64_t>()(key.inode * 31 + key.device);
        }
    };
    std::unordered_set<Key, Hash> seen_;
};

// Reads the entries of an open directory in large batches, without "." and "..". It does not own
// the descriptor.
class DirectoryReader {
public:
    struct Entry {
        const char* name;
        unsigned char type; // DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...
    };

    explicit DirectoryReader(int dirFd, std::vector<char>& buffer) : fd_(dirFd), buffer_(buffer) {}
    // False at the end of the directory or when it can no longer be read.
    bool next(Entry& entry);

private:
    int fd_;
    std::vector<char>& buffer_;
    long filled_ = 0;
    long offset_ = 0;
};

// How one walk runs; see DirectoryWalker.
struct WalkOptions {
    std::stop_token stop;
    // Called with an entry's path after every 500th visited entry below the measured item.
    const std::function<void(const std::string& path)>* onProgress = nullptr;
    // Shared across calls to count a hard-linked file once over several walks; one per call
    // when absent.
    SeenInodes* seen = nullptr;
    // What the ignore list keeps below the measured item is not counted: a removal leaves it.
    // Only for an item given by its path (size(path, ...)).
    const IgnoreList* ignored = nullptr;
};

class DirectoryWalker {
public:
    using Progress = std::function<void(const std::string& path)>;

    // What attributes() reports; absent where the item or its file system cannot tell.
    struct Attributes {
        std::optional<int64_t> inode;
        std::optional<Date> mtime;
        std::optional<Date> atime;
        std::optional<Date> ctime; // creation (birth) time, not the last status change
        bool isDir = false;
        // What a finding keeps to tell the item from a later one under the same name and inode.
        FileIdentity identity;
    };

    using Options = WalkOptions;

    static constexpr int progressInterval = 500;

    // Throws Error with the system's text when the item itself cannot be read, Cancelled when
    // `stop` is requested during the walk. A symbolic link measures its own blocks (none for a
    // short target), holds no file and is not followed. Unreadable folders inside the tree count
    // as empty.
    static DirectorySize size(const std::string& path, std::stop_token stop = {},
                              const Progress& onProgress = {});
    static DirectorySize size(const std::string& path, const Options& options);

    // The same for the entry `name` of the open directory `dirFd`.
    static DirectorySize sizeAt(int dirFd, const char* name, const Options& options = {});

    // The contents of an open directory, not the directory's own blocks.
    static DirectorySize sizeOfOpenDirectory(int dirFd, const Options& options = {});
    // The same for the folder at `folder` (a folder that stays, such as the Trash's): throws Error
    // when it cannot be opened, a link included.
    static DirectorySize sizeOfContents(const std::string& folder, const Options& options = {});

    // Never fails: what cannot be read is absent.
    static Attributes attributes(const std::string& path);

    // The names in a folder, hidden ones included but not "." and "..", in listing order;
    // nothing when it cannot be listed.
    static std::optional<std::vector<std::string>> entryNames(const std::string& folder);
    // The names in a folder the caller opened itself (removals open theirs without following
    // links); read in full before anything is changed, since a listing read while its folder
    // changes may skip entries.
    static std::vector<std::string> entryNames(int folderFd);
};

} // namespace kestrova
