#include "cleanup/EmptyTrash.h"

#include "Error.h"
#include "UniqueFd.h"
#include "cleanup/RemovalTarget.h"
#include "files/DirectoryWalker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

// The folder itself, never a link put in its place.
UniqueFd openFolder(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace

EmptyTrash::Result EmptyTrash::run(const std::string& trash, std::stop_token stop) {
    Result result;
    const std::string files = trash + "/files";
    if (UniqueFd folder = openFolder(files)) {
        for (const auto& name : DirectoryWalker::entryNames(folder.get())) {
            if (stop.stop_requested())
                return result;
            try {
                RemovalTarget::deleteAt(folder.get(), name, files + "/" + name);
                ++result.removed;
            } catch (const Error& error) {
                if (result.failed++ == 0)
                    result.firstError = error.what();
            }
        }
    }
    // Records whose entry is gone (deleted above, or never there) describe nothing.
    UniqueFd info = openFolder(trash + "/info");
    UniqueFd entries = openFolder(files);
    if (!info)
        return result;
    constexpr std::string_view suffix = ".trashinfo";
    for (const auto& name : DirectoryWalker::entryNames(info.get())) {
        if (name.size() <= suffix.size() || !name.ends_with(suffix))
            continue;
        const std::string entry = name.substr(0, name.size() - suffix.size());
        struct stat st {};
        if (entries && ::fstatat(entries.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        ::unlinkat(info.get(), name.c_str(), 0);
    }
    return result;
}

} // namespace kestrova
