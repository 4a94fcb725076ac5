// Gives a user back what root made in their home (files saved with sudo, folders a root shell
// created): every file and folder below the home owned by root becomes the user's. It never
// follows a link, never leaves the home's file system or enters what is mounted in the home, and
// never touches a file with a second hard link (which could be a system file under another name)
// or anything but a file or a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kestrova::HomeOwnership {

struct Outcome {
    int64_t given = 0;                // entries handed to the user
    std::optional<std::string> error; // why the home could not be walked at all
};

// `home` is the user's own, standardized; it must be a folder the user owns.
Outcome giveBack(const std::string& home, uid_t uid, gid_t gid);

} // namespace kestrova::HomeOwnership
