// A user's home on a full disk of its own, as the full-disk tests need it: the disk (btrfs with data
// and metadata apart, or ext4 as homes have it), the user's folders on it and the runtime folder
// elsewhere, the ways a disk gets full (to its last block, its metadata full of small files) and
// another program that keeps filling it.
#pragma once

#include "support/AsNobody.h"
#include "support/MountedBtrfs.h"
#include "support/MountedExt4.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova::test {

// The user's folders on the disk, and the runtime folder (memory, not the disk) elsewhere.
struct UserFolders {
    explicit UserFolders(const std::filesystem::path& data, const std::filesystem::path& runtime) {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~UserFolders() {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
};

// One test's disk: `megabytes` of btrfs with data and metadata in chunks of their own, as mkfs makes
// a disk of that size (or ext4), mounted at here/data and the user's (nobody's); the runtime
// folder the user's too.
struct Disk {
    // ext4 as homes have it: blocks of 4 KiB (mkfs makes a disk this small with blocks of 1 KiB,
    // where SQLite's shared-memory file, grown a page of 4 KiB at a time, is left with holes a full
    // disk answers with SIGBUS), and 5 % of them kept for root, which an ordinary user never gets.
    enum class Kind { btrfs, ext4 };
    TempDir here;
    std::unique_ptr<MountedImage> image;
    const MountedImage& disk;
    explicit Disk(const char* name, off_t megabytes, Kind kind = Kind::btrfs)
        : here(name),
          image(kind == Kind::btrfs
                    ? std::unique_ptr<MountedImage>(std::make_unique<MountedBtrfs>(
                          here / "disk.img", here / "data", megabytes, MountedBtrfs::Separate{}))
                    : std::make_unique<MountedExt4>(here / "disk.img", here / "data", megabytes,
                                                    std::vector<std::string>{"-b", "4096", "-m", "5"})),
          disk(*image) {
        ::chmod(here.path().c_str(), 0755);
        std::filesystem::create_directories(here / "runtime");
        ::chown((here / "data").c_str(), nobody, nobody);
        ::chown((here / "runtime").c_str(), nobody, nobody);
        ::chmod((here / "runtime").c_str(), 0700);
    }
};

// Fills the disk's metadata with files of 2,000 bytes (btrfs keeps them inline) until it refuses a
// new one, as mail folders or thumbnails fill it; its data chunks keep the room df shows.
inline void fillMetadata(const std::filesystem::path& folder) {
    const std::string contents(2000, 'm');
    std::filesystem::create_directories(folder);
    for (int i = 0;; ++i) {
        const std::filesystem::path sub = folder / std::to_string(i / 5000);
        if (i % 5000 == 0 && ::mkdir(sub.c_str(), 0700) != 0)
            return;
        const int fd = ::open((sub / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const bool wrote = ::write(fd, contents.data(), contents.size()) == 2000;
        ::close(fd);
        if (!wrote)
            return;
    }
}

// Fills the metadata of the disk holding `data` (in its folder "mail") and tells whether a new file
// is now refused for room, as the cases below need it.
inline bool metadataFilled(const std::filesystem::path& data) {
    fillMetadata(data / "mail");
    const int fd = ::open((data / "one-more").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ENOSPC;
}

// Writes `file` until the disk takes no more, to its last block: btrfs finds a little more once its
// transaction commits, so the writes go on until a commit gives none.
inline void fillToTheLastBlock(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    for (int round = 0; round < 4; ++round) {
        for (size_t block : {size_t(1) << 20, size_t(4096)}) {
            const std::string bytes(block, 'f');
            while (::write(fd, bytes.data(), bytes.size()) > 0) {
            }
        }
        ::syncfs(fd);
    }
    ::close(fd);
}

// Another program appending to a file, as a download, a log or a virtual machine's image does: 64 KiB
// every 50 ms, whatever the disk refuses, until it is told to stop.
class Writer {
public:
    static constexpr size_t blockBytes = 64 * 1024;

    explicit Writer(const std::filesystem::path& file)
        : thread_([this, file](std::stop_token stop) {
              const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
              const std::string block(blockBytes, 'w');
              while (fd >= 0 && !stop.stop_requested()) {
                  (void)!::write(fd, block.data(), block.size());
                  counted(false);
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
              if (fd >= 0)
                  ::close(fd);
              counted(true);
          }) {}

    // Waits until it has written (or tried to) `more` times from now: it had its chance at whatever
    // room the disk showed meanwhile.
    void writes(int more) {
        std::unique_lock lock(mutex_);
        const int until = writes_ + more;
        wrote_.wait(lock, [&] { return writes_ >= until || ended_; });
    }

private:
    void counted(bool ended) {
        {
            std::lock_guard lock(mutex_);
            ++writes_;
            ended_ = ended_ || ended;
        }
        wrote_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wrote_;
    int writes_ = 0;
    bool ended_ = false;
    // Last: it starts once the rest is there, and is joined before the rest goes.
    std::jthread thread_;
};

} // namespace kestrova::test
