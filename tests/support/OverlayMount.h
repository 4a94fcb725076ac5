// An overlay mounted by the test: a lower folder read through, an upper one written to, as the
// root of a live session or a container. With the two on different file systems, regular files
// report the device of the layer they come from while folders report the overlay's.
#pragma once

#include "support/TestMount.h"

#include <cerrno>
#include <cstring>

namespace kestrova::test {

class OverlayMount : public TestMount {
public:
    // `upper` and `work` must lie on one file system; `at` is made when missing.
    OverlayMount(const std::filesystem::path& lower, const std::filesystem::path& upper,
                 const std::filesystem::path& work, const std::filesystem::path& at)
        : TestMount(at) {
        std::filesystem::create_directories(at);
        const std::string options =
            "lowerdir=" + lower.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
        const bool ok = ::mount("overlay", at.c_str(), "overlay", 0, options.c_str()) == 0;
        made(ok, ok ? "" : std::strerror(errno));
    }
};

} // namespace kestrova::test
