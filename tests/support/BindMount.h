// Another file or folder bound over a name by the test, unmounted when it goes: a mount of the same
// disk, with the same device number, that only the kernel's mount-root mark tells apart. Needs root
// and a system that allows mounting; where it is refused, the test is skipped with the reason
// (KESTROVA_REQUIRE_MOUNT).
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace kestrova::test {

class BindMount {
public:
    // `at` must exist and be of the same kind as `from` (a folder over a folder, a file over a file).
    BindMount(const std::filesystem::path& from, const std::filesystem::path& at) : at_(at) {
        if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0)
            mounted_ = true;
        else
            refusal_ = std::strerror(errno);
    }
    ~BindMount() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string refusal_;
};

} // namespace kestrova::test
