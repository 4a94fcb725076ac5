// What the full-disk benchmarks share: a small disk of their own (ext4 or btrfs), so that filling it
// touches nothing else of the machine, and an ordinary user to fill it as.
#pragma once

#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace kestrova::bench {

// A loop-mounted disk of `megabytes`, made with `mkfsOptions`; unmounted when it goes. Needs root
// and loop devices: `mounted()` tells.
class LoopDisk {
public:
    LoopDisk(const std::filesystem::path& image, const std::filesystem::path& at, int megabytes,
             std::vector<std::string> mkfsOptions)
        : LoopDisk(image, at, megabytes, "ext4", [&] {
              mkfsOptions.insert(mkfsOptions.begin(), {"-q", "-F", "-m", "0"});
              return mkfsOptions;
          }()) {}
    // The same of `type` ("btrfs"), made by mkfs.`type` with `mkfsOptions` alone.
    LoopDisk(const std::filesystem::path& image, const std::filesystem::path& at, int megabytes,
             const std::string& type, std::vector<std::string> mkfsOptions)
        : at_(at) {
        std::filesystem::create_directories(at);
        int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool made = fd >= 0 && ::ftruncate(fd, off_t(megabytes) * 1024 * 1024) == 0;
        if (fd >= 0)
            ::close(fd);
        mkfsOptions.push_back(image.string());
        mounted_ =
            made && ChildProcess::run("/usr/sbin/mkfs." + type, mkfsOptions) == 0 &&
            ChildProcess::run("/usr/bin/mount", {"-t", type, "-o", "loop", image.string(), at.string()}) == 0;
    }
    ~LoopDisk() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

constexpr uid_t nobody = 65534;

// This process works as `nobody` while it lives (every thread: the C library passes the switch on),
// then as root again.
struct AsNobody {
    bool ok = ::setegid(nobody) == 0 && ::seteuid(nobody) == 0;
    ~AsNobody() {
        (void)!::seteuid(0);
        (void)!::setegid(0);
    }
};

} // namespace kestrova::bench
