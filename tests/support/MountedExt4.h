// A small ext4 file system in an image file, loop-mounted by the test on a folder of its own and
// unmounted when it goes: a disk that fills up as a real one does (blocks, journal, no root
// reserve, so root fills it too). Mounting needs root, loop devices and the ext4 tools; where any
// is missing, the test is skipped with the reason.
#pragma once

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace kestrova::test {

class MountedExt4 {
public:
    MountedExt4(const std::filesystem::path& image, const std::filesystem::path& on, off_t megabytes = 16)
        : on_(on) {
        std::filesystem::create_directories(on);
        int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, megabytes * 1024 * 1024) != 0) {
            refusal_ = std::string("image: ") + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return;
        }
        ::close(fd);
        if (ChildProcess::run("/usr/sbin/mkfs.ext4", {"-q", "-F", "-m", "0", image.string()}) != 0) {
            refusal_ = "mkfs.ext4 did not make the image";
            return;
        }
        // mount(8) finds a free loop device and lets it go again with the last unmount.
        if (ChildProcess::run("/usr/bin/mount", {"-t", "ext4", "-o", "loop", image.string(), on.string()}) !=
            0) {
            refusal_ = "mount -o loop was refused";
            return;
        }
        mounted_ = true;
    }
    ~MountedExt4() {
        if (mounted_)
            ::umount2(on_.c_str(), MNT_DETACH);
    }
    MountedExt4(const MountedExt4&) = delete;
    MountedExt4& operator=(const MountedExt4&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }

    // Writes `file` until the disk takes no more; what little a large write cannot use is taken by
    // small ones.
    void fill(const std::filesystem::path& file) const {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        for (size_t block : {size_t(1) << 20, size_t(4096), size_t(512)}) {
            std::string bytes(block, 'f');
            while (::write(fd, bytes.data(), bytes.size()) > 0) {
            }
        }
        ::fsync(fd);
        ::close(fd);
    }

private:
    std::filesystem::path on_;
    bool mounted_ = false;
    std::string refusal_;
};

} // namespace kestrova::test

#define KESTROVA_REQUIRE_EXT4(disk)                                                                          \
    if (!(disk).mounted())                                                                                   \
    GTEST_SKIP() << "mounting an ext4 image is not allowed here: " << (disk).refusal()
