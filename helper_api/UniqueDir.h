// Owns one directory stream and closes it once; shared by the core and the helper like UniqueFd.
#pragma once

#include <dirent.h>
#include <memory>

namespace kestrova {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

using UniqueDir = std::unique_ptr<DIR, DirCloser>;

} // namespace kestrova
