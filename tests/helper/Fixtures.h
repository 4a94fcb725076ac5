// Small fixture helpers of the helper's tests: ownership, modification times, scripts.
#pragma once

#include "support/FileFacts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::test {

// Hands a tree to a user; only root can, and only root needs to (an unprivileged run already owns it).
inline void chownTree(const std::filesystem::path& root, uid_t uid) {
    if (::getuid() != 0)
        return;
    ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0) << root;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(root)))
        return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
    }
}

inline void setMtime(const std::filesystem::path& path, time_t seconds, long nanoseconds = 0) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

inline bool present(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::filesystem::path script(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
}

} // namespace kestrova::test
