// Another file or folder bound over a name by the test: a mount of the same disk, with the same
// device number, that only the kernel's mount-root mark tells apart.
#pragma once

#include "support/TestMount.h"

#include <cerrno>
#include <cstring>

namespace kestrova::test {

class BindMount : public TestMount {
public:
    // `at` must exist and be of the same kind as `from` (a folder over a folder, a file over a file).
    BindMount(const std::filesystem::path& from, const std::filesystem::path& at) : TestMount(at) {
        const bool ok = ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
        made(ok, ok ? "" : std::strerror(errno));
    }
};

} // namespace kestrova::test
