// A small btrfs file system in an image file, data and metadata sharing their blocks (the only way
// btrfs makes a disk this small): copy-on-write, so blocks a file holds are no promise that a write
// into them lands.
#pragma once

#include "support/MountedImage.h"

namespace kestrova::test {

class MountedBtrfs : public MountedImage {
public:
    MountedBtrfs(const std::filesystem::path& image, const std::filesystem::path& on, off_t megabytes = 128)
        : MountedImage(image, on, megabytes, "/usr/sbin/mkfs.btrfs", {"-q", "-f", "--mixed"}, "btrfs") {}

    // Data and metadata in chunks of their own, as mkfs.btrfs makes a disk of 300 MB and more (it
    // needs about that much): small files live inside the metadata, and removing them gives data
    // no room.
    struct Separate {};
    MountedBtrfs(const std::filesystem::path& image, const std::filesystem::path& on, off_t megabytes,
                 Separate)
        : MountedImage(image, on, megabytes, "/usr/sbin/mkfs.btrfs", {"-q", "-f"}, "btrfs") {}
};

} // namespace kestrova::test
