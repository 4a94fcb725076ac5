// A loop disk an ordinary user (nobody) fills, the home, its Trash and the database on it: btrfs with
// data and metadata in chunks of their own, as mkfs makes a disk of 300 MB and more, or ext4 as
// homes have it. Mounted at here/data, which is the user's, as is here/runtime (the runtime folder:
// memory, not the disk).
#pragma once

#include "support/AsNobody.h"
#include "support/MountedBtrfs.h"
#include "support/MountedExt4.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

struct FullDisk {
    // ext4 as homes have it: blocks of 4 KiB (mkfs makes a disk this small with blocks of 1 KiB,
    // where SQLite's shared-memory file, grown a page of 4 KiB at a time, is left with holes a full
    // disk answers with SIGBUS), and 5 % of them kept for root, which an ordinary user never gets.
    enum class Kind { btrfs, ext4 };
    TempDir here;
    std::unique_ptr<MountedImage> image;
    const MountedImage& disk;
    explicit FullDisk(const char* name, off_t megabytes, Kind kind = Kind::btrfs)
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

} // namespace kestrova::test
