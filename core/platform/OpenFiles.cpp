/*
 * Finds open files through the numbered entries of /proc. One route gathers the link text of each
 * readable descriptor into a sorted set, a snapshot that later path lookups search without going
 * back to /proc. The other looks only at this process's own descriptors and matches them by device
 * and inode, so the name a file was opened under does not matter there.
 */
#include "platform/OpenFiles.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <set>

namespace kestrova {
namespace {

bool isNumber(const char* name) {
    if (!*name)
        return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

Folder openFolder(const std::string& path) {
    return Folder(opendir(path.c_str()), closedir);
}

} // namespace

OpenFiles OpenFiles::current() {
    std::set<std::string> paths;
    Folder proc = openFolder("/proc");
    if (!proc)
        return OpenFiles(paths);
    while (const dirent* process = readdir(proc.get())) {
        if (!isNumber(process->d_name))
            continue;
        const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
        Folder fds = openFolder(fdFolder); // another user's process: not ours to see
        if (!fds)
            continue;
        while (const dirent* fd = readdir(fds.get())) {
            if (!isNumber(fd->d_name))
                continue;
            char target[4096];
            const std::string link = fdFolder + "/" + fd->d_name;
            // readlink writes no terminator, so the string below is built from the returned
            // length.
            ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0 || target[0] != '/')
                continue; // sockets, pipes, anonymous files
            std::string path(target, static_cast<size_t>(length));
            // The kernel adds this text to the link of a file that was unlinked while open.
            if (path.ends_with(" (deleted)"))
                continue;
            paths.insert(std::move(path));
        }
    }
    return OpenFiles(paths);
}

int OpenFiles::heldHere(const std::filesystem::path& file, bool forWriting) {
    // lstat does not follow a final link: for a link, the inode sought is the link's own, not its
    // target's.
    struct stat wanted {};
    if (::lstat(file.c_str(), &wanted) != 0)
        return -1;
    Folder fds = openFolder("/proc/self/fd");
    if (!fds)
        return -1;
    // The listing's own descriptor shows up in the folder it lists. It closes on return, so it
    // must never be the answer.
    const int own = dirfd(fds.get());
    while (const dirent* entry = readdir(fds.get())) {
        if (!isNumber(entry->d_name))
            continue;
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        if (fd == own || ::fstat(fd, &st) != 0 || st.st_dev != wanted.st_dev || st.st_ino != wanted.st_ino)
            continue;
        // Write-only and read-write descriptors both pass. One that is read-only is passed over,
        // since a later one on the same file may still serve.
        if (!forWriting || (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
            return fd;
    }
    return -1;
}

bool OpenFiles::holds(std::string_view path) const {
    // "/a/b//" becomes "/a/b", so that path.size() is the index where a longer match must have its
    // separator.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // The first open path not before `path` is the path itself or, when any is, one below it.
    auto at = paths_.lower_bound(path);
    if (at == paths_.end() || !std::string_view(*at).starts_with(path))
        return false;
    if (at->size() == path.size())
        return true;
    // "/a/b" sorts before "/a/b/c" but also before "/a/b-c": look past names that only share
    // the text, to the first that continues with a separator.
    for (; at != paths_.end() && std::string_view(*at).starts_with(path); ++at)
        if ((*at)[path.size()] == '/')
            return true;
    return false;
}

} // namespace kestrova
