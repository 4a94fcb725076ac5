// What a test reads back about a file it made or a run changed: allocated bytes, inode, content.
// A link is looked at itself, never followed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// What `du` itself counts for a file or tree (allocated blocks, each file once, folders' own
// blocks included); 0 for a path that is gone, -1 when du cannot say.
inline int64_t duBytes(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    std::string quoted;
    for (char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = "du -s --block-size=1 '" + quoted + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long long bytes = -1;
    if (std::fscanf(pipe, "%lld", &bytes) != 1)
        bytes = -1;
    ::pclose(pipe);
    return bytes;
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
