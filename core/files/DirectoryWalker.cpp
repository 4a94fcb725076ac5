/*
 * Measures the disk space that a file or folder tree occupies, and reads folder entries and file
 * attributes. The size functions differ in how they reach the item; a folder is measured by a
 * Walk, the visitor that a FolderWalk reports entries, opened folders and unreadable ones to, and
 * whose running total is the result. Files with several links are recognised through a set of seen
 * inodes, which callers can share between walks so that a file is counted once across all of them.
 */
#include "files/DirectoryWalker.h"

#include "files/FolderWalk.h"
#include "files/IgnoreList.h"

#include "Error.h"
#include "platform/FileInfo.h"
#include "platform/NoAtime.h"
#include "UniqueDir.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrova {
namespace {

constexpr size_t readBufferSize = 32 * 1024;

// The record layout getdents64 fills in, so field order and widths must match the kernel's. The
// name runs on past its declared single byte up to a terminating zero, and d_reclen gives the
// distance to the next record.
struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// One walk: the shared counters, fed by a FolderWalk.
class Walk : public FolderWalk::Visitor {
public:
    explicit Walk(const DirectoryWalker::Options& options)
        : options_(options), tracksPath_(options_.onProgress && *options_.onProgress) {
        // A set passed in by the caller outlives this walk and carries over what earlier walks
        // met; without one, links are matched within this walk only.
        if (!options_.seen)
            seen_ = &ownSeen_;
        else
            seen_ = options_.seen;
    }

    DirectorySize result() const { return total_; }

    // Every kind occupies space; a file with several links is counted where it is met first.
    void countItem(const struct stat& st) {
        // Folders skip this test because their link count often exceeds one through their
        // subfolders. Inode numbers are unique only within a device, so both are looked up.
        if (!S_ISDIR(st.st_mode) && st.st_nlink > 1 && !seen_->firstTime(st.st_dev, st.st_ino))
            return;
        // st_blocks is in units of 512 bytes whatever the file system's block size: 8 blocks make
        // 4096 bytes, even for a sparse file of far greater length.
        total_.bytes += static_cast<int64_t>(st.st_blocks) * 512;
        if (S_ISREG(st.st_mode))
            total_.items += 1;
    }

    // Walks the contents of an open directory; `path` names it in progress reports.
    void contents(int dirFd, std::string path) {
        FolderWalk walk(options_.stop, tracksPath_ || options_.ignored ? std::move(path) : std::string());
        // The callbacks build paths through walk_, so it must be set before the run starts.
        walk_ = &walk;
        walk.run(dirFd, *this);
        walk_ = nullptr;
    }

    // Returns true only for folders that are not ignored. An ignored entry adds neither bytes nor
    // a visit.
    bool entry(int dirFd, const char* name, unsigned char type) override {
        if (options_.ignored && options_.ignored->contains(walk_->folderPath() + "/" + name))
            return false;
        // A folder's own blocks are counted once it is open (entered), from the folder itself.
        if (type == DT_DIR) {
            visit(name);
            return true;
        }
        struct stat st {};
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false; // vanished or unreadable: not visited
        // Some file systems report no entry type, so a folder may be recognised only here.
        if (S_ISDIR(st.st_mode)) {
            visit(name);
            return true;
        }
        countItem(st);
        if (S_ISLNK(st.st_mode))
            return false; // links are neither followed nor visited
        visit(name);
        return false;
    }

    void entered(int fd) override {
        struct stat own {};
        if (fstat(fd, &own) == 0)
            countItem(own);
    }

    // An unreadable folder counts as empty but for its own blocks, and is counted as such.
    void unreadable(int parentFd, const char* name, int) override {
        // The count rises even if the folder has vanished since; its blocks are added only while
        // the name still leads to a folder.
        total_.unreadable += 1;
        struct stat st {};
        if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            countItem(st);
    }

private:
    void visit(const char* name) {
        ++visited_;
        // With an interval of N, visits N, 2N and so on are reported, so a tree with fewer entries
        // reports nothing.
        if (tracksPath_ && visited_ % DirectoryWalker::progressInterval == 0)
            (*options_.onProgress)(walk_->folderPath() + "/" + name);
    }

    // Held by reference: the options must outlive the walk.
    const DirectoryWalker::Options& options_;
    SeenInodes ownSeen_;
    SeenInodes* seen_;
    DirectorySize total_;
    int64_t visited_ = 0;
    bool tracksPath_ = false;
    FolderWalk* walk_ = nullptr;
};

DirectorySize sizeItem(int dirFd, const char* name, std::string displayPath,
                       const DirectoryWalker::Options& options) {
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw Error(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) {
        // Without a shared set, a file with several links is counted in full here.
        if (options.seen && st.st_nlink > 1 && !options.seen->firstTime(st.st_dev, st.st_ino))
            return {}; // a shared walk has counted it
        // A lone item counts as one whatever its kind (a pipe, a socket), except a link, which
        // holds no file.
        return {static_cast<int64_t>(st.st_blocks) * 512, S_ISLNK(st.st_mode) ? 0 : 1};
    }
    Walk walk(options);
    walk.countItem(st);
    // If the folder was replaced by a link after the check above, O_NOFOLLOW makes the open fail
    // and it is counted as unreadable.
    UniqueFd dir(NoAtime::openAt(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        auto result = walk.result();
        result.unreadable += 1;
        return result;
    }
    walk.contents(dir.get(), std::move(displayPath));
    return walk.result();
}

} // namespace

bool DirectoryReader::next(Entry& entry) {
    for (;;) {
        if (offset_ >= filled_) {
            long count = syscall(SYS_getdents64, fd_, buffer_.data(), buffer_.size());
            // Zero means the end of the folder and a negative count an error; both end the
            // listing.
            if (count <= 0)
                return false;
            filled_ = count;
            offset_ = 0;
        }
        auto* raw = reinterpret_cast<LinuxDirent64*>(buffer_.data() + offset_);
        // Advancing before the name test lets a skipped record move on to the next one.
        offset_ += raw->d_reclen;
        const char* name = raw->d_name;
        // Skips just "." and ".."; names such as ".a" or "..b" are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        entry.name = name;
        entry.type = raw->d_type;
        return true;
    }
}

DirectorySize DirectoryWalker::size(const std::string& path, std::stop_token stop,
                                    const Progress& onProgress) {
    Options options;
    options.stop = std::move(stop);
    options.onProgress = onProgress ? &onProgress : nullptr;
    return size(path, options);
}

DirectorySize DirectoryWalker::size(const std::string& path, const Options& options) {
    if (path.empty())
        throw Error(std::strerror(ENOENT));
    return sizeItem(AT_FDCWD, path.c_str(), path, options);
}

DirectorySize DirectoryWalker::sizeAt(int dirFd, const char* name, const Options& options) {
    return sizeItem(dirFd, name, name, options);
}

DirectorySize DirectoryWalker::sizeOfOpenDirectory(int dirFd, const Options& options) {
    Walk walk(options);
    walk.contents(dirFd, {});
    return walk.result();
}

DirectorySize DirectoryWalker::sizeOfContents(const std::string& folder, const Options& options) {
    UniqueFd dir(NoAtime::openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Unlike a folder that cannot be opened in sizeItem, which yields a result marked unreadable,
    // this one throws.
    if (!dir)
        throw Error(std::strerror(errno));
    Walk walk(options);
    walk.contents(dir.get(), folder);
    return walk.result();
}

DirectoryWalker::Attributes DirectoryWalker::attributes(const std::string& path) {
    Attributes attributes;
    auto info = FileInfo::read(path);
    // A path that cannot be read yields default attributes instead of an error.
    if (!info)
        return attributes;
    attributes.inode = info->inode;
    attributes.mtime = info->modified;
    attributes.atime = info->accessed;
    // This ctime holds the creation time, not the inode change time that stat gives under that
    // name.
    attributes.ctime = info->born;
    attributes.isDir = info->isDirectory();
    attributes.identity = FileIdentity::of(*info, FileIdentity::generationAt(AT_FDCWD, path.c_str(), *info));
    return attributes;
}

std::optional<std::vector<std::string>> DirectoryWalker::entryNames(const std::string& folder) {
    return NoAtime::names(folder);
}

std::vector<std::string> DirectoryWalker::entryNames(int folderFd) {
    std::vector<std::string> names;
    std::vector<char> buffer(32 * 1024);
    DirectoryReader reader(folderFd, buffer);
    DirectoryReader::Entry entry{};
    // Names are copied out because the next refill overwrites the buffer.
    while (reader.next(entry))
        names.emplace_back(entry.name);
    return names;
}

} // namespace kestrova
