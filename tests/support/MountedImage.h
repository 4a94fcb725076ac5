// A small file system in an image file, loop-mounted by the test on a folder of its own and
// unmounted when it goes: a disk that fills up as a real one does. Needs loop devices and the file
// system's tools besides.
#pragma once

#include "platform/ChildProcess.h"
#include "support/TestMount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

class MountedImage : public TestMount {
public:
    // Writes `file` until the disk takes no more; what little a large write cannot use is taken by
    // small ones. A disk already nearly full may refuse to make a new file (or to truncate one, on
    // copy-on-write), so a file made beforehand is only added to.
    void fill(const std::filesystem::path& file) const {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        for (size_t block : {size_t(1) << 20, size_t(4096), size_t(512)}) {
            std::string bytes(block, 'f');
            while (::write(fd, bytes.data(), bytes.size()) > 0) {
            }
        }
        ::fsync(fd);
        ::close(fd);
    }

    // Writes `file` until the disk has no more than `room` bytes free. Nothing is given back to
    // get there: a full copy-on-write disk may refuse even the truncation that would.
    void fillLeaving(const std::filesystem::path& file, int64_t room) const {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        for (int64_t block = int64_t(1) << 20; block >= 4096;) {
            struct statvfs disk {};
            ASSERT_EQ(::fstatvfs(fd, &disk), 0);
            const auto free = static_cast<int64_t>(disk.f_bavail * disk.f_frsize);
            if (free - block < room) {
                block /= 2;
                continue;
            }
            const std::string bytes(static_cast<size_t>(block), 'f');
            if (::write(fd, bytes.data(), bytes.size()) <= 0)
                break;
            // The free room counts what is written only once it is on the disk, and on a
            // copy-on-write disk only once its transaction commits.
            ::syncfs(fd);
        }
        ::close(fd);
    }

protected:
    // Makes the image with `mkfs` and its `arguments` (the image's path goes last) and mounts it as
    // `type`.
    MountedImage(const std::filesystem::path& image, const std::filesystem::path& on, off_t megabytes,
                 const std::string& mkfs, std::vector<std::string> arguments, const std::string& type)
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
        arguments.push_back(image.string());
        if (ChildProcess::run(mkfs, arguments) != 0) {
            made(false, mkfs + " did not make the image");
            return;
        }
        // mount(8) finds a free loop device and lets it go again with the last unmount.
        const bool ok =
            ChildProcess::run("/usr/bin/mount", {"-t", type, "-o", "loop", image.string(), on.string()}) == 0;
        made(ok, "mount -o loop was refused");
    }
};

} // namespace kestrova::test
