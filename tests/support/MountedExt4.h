// A small ext4 file system in an image file (blocks, journal, no root reserve unless asked, so root
// fills it too).
#pragma once

#include "support/MountedImage.h"

namespace kestrova::test {

class MountedExt4 : public MountedImage {
public:
    // `options` go to mkfs.ext4 besides the test's own, such as a block size or an inode count.
    MountedExt4(const std::filesystem::path& image, const std::filesystem::path& on, off_t megabytes = 16,
                const std::vector<std::string>& options = {})
        : MountedImage(image, on, megabytes, "/usr/sbin/mkfs.ext4", withDefaults(options), "ext4") {}

private:
    static std::vector<std::string> withDefaults(const std::vector<std::string>& options) {
        std::vector<std::string> arguments{"-q", "-F", "-m", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
};

} // namespace kestrova::test
