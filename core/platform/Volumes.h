// Mounted removable volumes and where each keeps the user's Trash: the mounts the desktop makes
// under /media/USER and /run/media/USER, read from /proc/self/mountinfo.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrova::Volumes {

struct Mount {
    std::string path;
    std::string fileSystem;
    bool readOnly = false;
};

// Every mount of a mountinfo text in its order; mount points have their octal escapes ("\040")
// decoded. Malformed lines are left out.
std::vector<Mount> parseMountInfo(std::string_view text);

// Writable mounts lying below /media/USER/ or /run/media/USER/, in mountinfo order.
std::vector<std::string> external(std::string_view mountInfo, std::string_view user);
// The same for this process's mounts and user; empty when the mount table cannot be read.
std::vector<std::string> external();

// The mount points of a mountinfo text lying strictly below `folder` (absolute, as the kernel
// names it), in mountinfo order.
std::vector<std::string> mountedBelow(std::string_view mountInfo, std::string_view folder);
// The same for this process's mounts; empty when the mount table cannot be read.
std::vector<std::string> mountedBelow(std::string_view folder);

// Every mount point of this process, in mountinfo order; empty when the mount table cannot be read.
std::vector<std::string> mountPoints();

// The folder holding the trashed items of `uid` on a volume: VOLUME/.Trash-UID/files; empty when
// it is reached through a symbolic link.
std::string trashFolder(std::string_view volume, uid_t uid);

} // namespace kestrova::Volumes
