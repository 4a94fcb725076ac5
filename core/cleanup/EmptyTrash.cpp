#include "cleanup/EmptyTrash.h"

#include "Error.h"
#include "SafePath.h"
#include "UniqueFd.h"
#include "removal/RemovalTarget.h"
#include "files/DirectoryWalker.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// A folder of the Trash itself, never a link put in its place.
UniqueFd openInside(int trashFd, const char* name) {
    return UniqueFd(::openat(trashFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isLink(int trashFd, const char* name) {
    struct stat st {};
    return ::fstatat(trashFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

EmptyTrash::Result EmptyTrash::run(const std::string& trash, std::stop_token stop, const Progress& progress) {
    Result result;
    // Opened one component at a time: a link anywhere on the way (the Trash itself, or a folder
    // above it, pointing elsewhere) would have the entries of another folder deleted. Only links
    // that root alone can have placed (a /home pointing to /var/home) are let through.
    UniqueFd root = SafePath::openDirectory(trash, SafePath::Links::rootPlacedFollowed);
    if (!root && errno == ENOENT)
        return result;
    if (!root || isLink(root.get(), "files") || isLink(root.get(), "info")) {
        result.failed = 1;
        result.firstError = !root && errno != ELOOP ? std::strerror(errno) : linkedTrashText;
        return result;
    }
    UniqueFd folder = openInside(root.get(), "files");
    const std::string files = trash + "/files";
    if (folder) {
        const auto names = DirectoryWalker::entryNames(folder.get());
        const auto total = static_cast<int64_t>(names.size());
        if (progress)
            progress(0, total);
        for (const auto& name : names) {
            if (stop.stop_requested())
                return result;
            try {
                RemovalTarget::deleteAt(folder.get(), name, files + "/" + name, stop);
                ++result.removed;
            } catch (const RemovalTarget::Stopped&) {
                // Ended between two files of the entry: what is left of it stays with its record.
                return result;
            } catch (const Error& error) {
                if (result.failed++ == 0)
                    result.firstError = error.what();
            }
            if (progress)
                progress(result.removed + result.failed, total);
        }
    }
    // Records whose entry is gone (deleted above, or never there) describe nothing.
    UniqueFd info = openInside(root.get(), "info");
    if (!info)
        return result;
    constexpr std::string_view suffix = ".trashinfo";
    for (const auto& name : DirectoryWalker::entryNames(info.get())) {
        if (name.size() <= suffix.size() || !name.ends_with(suffix))
            continue;
        const std::string entry = name.substr(0, name.size() - suffix.size());
        struct stat st {};
        if (folder && ::fstatat(folder.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        ::unlinkat(info.get(), name.c_str(), 0);
    }
    return result;
}

} // namespace kestrova
