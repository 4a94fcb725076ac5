#include "PopoverTrash.h"

#include "UniqueFd.h"
#include "cleanup/RemovalTarget.h"
#include "platform/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace kestrova::app {

std::string PopoverTrash::filesFolder() {
    return Trash::homeTrashLocation() + "/files";
}

void PopoverTrash::empty(const std::string& filesFolder) {
    UniqueFd folder(open(filesFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return;
    // The names first: deleting while the listing is open may skip or repeat entries.
    std::vector<std::string> names;
    if (int listing = dup(folder.get()); listing >= 0) {
        if (DIR* dir = fdopendir(listing)) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(std::move(name));
            }
            closedir(dir);
        } else {
            close(listing);
        }
    }
    for (const auto& name : names) {
        try {
            RemovalTarget::deleteAt(folder.get(), name, filesFolder + "/" + name);
        } catch (const std::exception&) {
            // stays in the Trash; the size measured afterwards shows it
        }
    }
}

} // namespace kestrova::app
