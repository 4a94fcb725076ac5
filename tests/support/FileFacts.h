// What a test reads back about a file it made or a run changed: allocated bytes, inode, content.
// A link is looked at itself, never followed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace kestrova::test {

// Bytes allocated on disk as the file system reports them; a failed check when it is missing.
inline int64_t allocatedBytesOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<int64_t>(st.st_blocks) * 512;
}

inline int64_t inodeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<int64_t>(st.st_ino);
}

// The whole content, or nothing when the file cannot be read.
inline std::string readText(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return {};
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

} // namespace kestrova::test
