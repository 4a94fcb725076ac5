#include "platform/TrashEmptier.h"

#include "UniqueFd.h"
#include "cleanup/RemovalTarget.h"
#include "files/DirectoryWalker.h"
#include "platform/Trash.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestrova::app {

TrashEmptier::Result TrashEmptier::empty(const std::string& trashRoot, std::stop_token stop) {
    Result result;
    const std::string files = trashRoot + "/files";
    UniqueFd folder(::open(files.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return result;
    for (const auto& name : DirectoryWalker::entryNames(folder.get())) {
        if (stop.stop_requested())
            break;
        const std::string path = files + "/" + name;
        try {
            RemovalTarget::deleteAt(folder.get(), name, path);
            Trash::forgetInfo(path);
            ++result.removed;
        } catch (const std::exception& error) {
            if (result.failed++ == 0)
                result.firstError = error.what();
        }
    }
    return result;
}

} // namespace kestrova::app
