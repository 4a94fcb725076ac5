// A memory file system mounted by the test on a folder of its own, unmounted when it goes: a real
// second file system inside a tree, or a small one that fills up. Mounting needs root and a system
// that allows it; where it is refused, the test is skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace kestrova::test {

class MountedTmpfs {
public:
    // `options` as mount(8) takes them for tmpfs, such as "size=1m,nr_inodes=16".
    explicit MountedTmpfs(const std::filesystem::path& on, const std::string& options = "size=4m") : on_(on) {
        std::filesystem::create_directories(on);
        if (::mount("tmpfs", on.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            refusal_ = std::strerror(errno);
    }
    ~MountedTmpfs() {
        if (mounted_)
            ::umount2(on_.c_str(), MNT_DETACH);
    }
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount was refused (for the skip message).
    const std::string& refusal() const { return refusal_; }

private:
    std::filesystem::path on_;
    bool mounted_ = false;
    std::string refusal_;
};

} // namespace kestrova::test

// Skips the current test when the file system could not be mounted.
#define KESTROVA_REQUIRE_MOUNT(tmpfs)                                                                        \
    if (!(tmpfs).mounted())                                                                                  \
    GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << (tmpfs).refusal()
