// A folder tree far deeper than any path may be long, built and removed through descriptors only:
// any program of the user can make one in a cache folder, and every scan and removal must cope.
#pragma once

#include "UniqueFd.h"
#include "removal/RemovalTarget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::test {

// Where deep trees are made: a memory file system when there is one, since deleting a hundred
// thousand folders one by one on a disk takes minutes; the system's temporary folder otherwise.
inline std::filesystem::path deepTreeBase() {
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    if (std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK | X_OK) == 0)
        return memory;
    return std::filesystem::temp_directory_path();
}

struct DeepTree {
    std::filesystem::path top; // the first folder of the chain
    int64_t files = 0;         // regular files in it
    int64_t fileBytes = 0;     // their allocated bytes
    int64_t folderBytes = 0;   // the folders' own allocated bytes, `top` included
};

// `levels` nested folders "d" under `parent/name`, with a small file every `fileEvery` levels.
inline DeepTree makeDeepTree(const std::filesystem::path& parent, const std::string& name, int levels,
                             int fileEvery) {
    DeepTree tree{parent / name};
    UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const char* next = name.c_str();
    for (int level = 0; level < levels; ++level) {
        if (::mkdirat(folder.get(), next, 0755) != 0) {
            ADD_FAILURE() << "mkdirat at level " << level;
            break;
        }
        UniqueFd child(::openat(folder.get(), next, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        ::fstat(child.get(), &st);
        tree.folderBytes += static_cast<int64_t>(st.st_blocks) * 512;
        folder = std::move(child);
        next = "d";
        if (level % fileEvery == 0) {
            UniqueFd file(::openat(folder.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            EXPECT_EQ(::write(file.get(), "data", 4), 4);
            ::fstat(file.get(), &st);
            tree.fileBytes += static_cast<int64_t>(st.st_blocks) * 512;
            tree.files += 1;
        }
    }
    return tree;
}

// Removes what is left of a tree without a path walk (std::filesystem cannot go that deep).
inline void removeDeepTree(const std::filesystem::path& top) {
    UniqueFd parent(::open(top.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (::fstatat(parent.get(), top.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        RemovalTarget::deleteAt(parent.get(), top.filename().string(), top.string());
}

} // namespace kestrova::test
