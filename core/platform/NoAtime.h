// Opening files and folders for reading without moving their access time. The inventory takes an
// application's last use from an access time, so no read of ours may count as a use. The kernel
// allows O_NOATIME only on the caller's own files (or to root); anything else is opened the plain
// way, and then reading it may still move its access time.
#pragma once

#include "UniqueDir.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova::NoAtime {

// open(2) / openat(2) with O_NOATIME added where it is permitted; -1 with errno on failure.
int open(const char* path, int flags);
int openAt(int dirFd, const char* name, int flags);

// A folder's listing stream (for readdir), opened the same way; null with errno on failure.
// `extraFlags` adds to O_RDONLY | O_DIRECTORY | O_CLOEXEC (O_NOFOLLOW, for instance).
UniqueDir openDirectory(const std::string& path, int extraFlags = 0);
UniqueDir openDirectoryAt(int dirFd, const char* name, int extraFlags = 0);

// The names in the folder at `path` (hidden ones included, not "." and ".."), listed through the
// same open; nothing when it cannot be opened. What kind each entry is, the caller asks lstat or
// stat, which never move an access time.
std::optional<std::vector<std::string>> names(const std::string& path);

} // namespace kestrova::NoAtime
