// A memory file system mounted by the test on a folder of its own: a real second file system
// inside a tree, or a small one that fills up.
#pragma once

#include "support/TestMount.h"

#include <cerrno>
#include <cstring>

namespace kestrova::test {

class MountedTmpfs : public TestMount {
public:
    // `options` as mount(8) takes them for tmpfs, such as "size=1m,nr_inodes=16".
    explicit MountedTmpfs(const std::filesystem::path& on, const std::string& options = "size=4m")
        : TestMount(on) {
        std::filesystem::create_directories(on);
        const bool ok = ::mount("tmpfs", on.c_str(), "tmpfs", 0, options.c_str()) == 0;
        made(ok, ok ? "" : std::strerror(errno));
    }
};

} // namespace kestrova::test
