// A small ext4 file system in an image file, loop-mounted by the test on a folder of its own and
// unmounted when it goes: a disk that fills up as a real one does (blocks, journal, no root
// reserve, so root fills it too). Needs loop devices and the ext4 tools besides.
#pragma once

#include "platform/ChildProcess.h"
#include "support/TestMount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

class MountedExt4 : public TestMount {
public:
    // `options` go to mkfs.ext4 besides the test's own, such as a block size or an inode count.
    MountedExt4(const std::filesystem::path& image, const std::filesystem::path& on, off_t megabytes = 16,
                const std::vector<std::string>& options = {})
        : TestMount(on) {
        std::filesystem::create_directories(on);
        int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, megabytes * 1024 * 1024) != 0) {
            made(false, std::string("image: ") + std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            return;
        }
        ::close(fd);
        std::vector<std::string> arguments{"-q", "-F", "-m", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(image.string());
        if (ChildProcess::run("/usr/sbin/mkfs.ext4", arguments) != 0) {
            made(false, "mkfs.ext4 did not make the image");
            return;
        }
        // mount(8) finds a free loop device and lets it go again with the last unmount.
        const bool ok = ChildProcess::run("/usr/bin/mount",
                                          {"-t", "ext4", "-o", "loop", image.string(), on.string()}) == 0;
        made(ok, "mount -o loop was refused");
    }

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
};

} // namespace kestrova::test
