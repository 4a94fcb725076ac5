/*
 * Compares FileInfo's answers with a direct lstat of a ten-byte file, then reads a link to it, a
 * folder descriptor and two paths that give no result.
 */
#include "platform/FileInfo.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

TEST(FileInfo, ReadsTypeInodeAllocationAndTimesWithoutFollowingLinks) {
    test::TempDir dir;
    auto file = dir.write("f", std::string(10, 'x'));
    std::filesystem::create_symlink(file, dir / "l");
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);

    auto info = FileInfo::read(file.string());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isRegular());
    EXPECT_EQ(info->inode, static_cast<int64_t>(st.st_ino));
    // st_blocks counts units of 512 bytes whatever block size the file system uses, so 8 blocks
    // mean 4096 allocated bytes while the length stays 10.
    EXPECT_EQ(info->allocated, static_cast<int64_t>(st.st_blocks) * 512);
    EXPECT_EQ(info->length, 10);
    ASSERT_TRUE(info->modified);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*info->modified), st.st_mtime);
    EXPECT_TRUE(info->accessed);
    if (info->born) { // only where the file system records it
        EXPECT_LE(*info->born, *info->modified + std::chrono::seconds(1));
    }

    auto link = FileInfo::read((dir / "l").string());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymlink());
    // A link has an inode of its own; equal numbers would mean the read had gone through to the
    // target.
    EXPECT_NE(link->inode, info->inode);

    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    // The name is resolved against the open folder, so no full path is needed.
    EXPECT_EQ(FileInfo::readAt(fd, "f")->inode, info->inode);
    EXPECT_TRUE(FileInfo::readFd(fd)->isDirectory());
    close(fd);

    EXPECT_FALSE(FileInfo::read((dir / "missing").string()));
    EXPECT_FALSE(FileInfo::read(""));
}

} // namespace
} // namespace kestrova
