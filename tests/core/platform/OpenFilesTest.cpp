/*
 * Checks which paths count as held by an open file, first against a fixed list and then against
 * the files this process has open.
 */
#include "platform/OpenFiles.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kestrova;

TEST(OpenFilesTest, AFolderIsHeldWhenAFileBelowItIsOpen) {
    const OpenFiles open(
        {"/var/log/syslog", "/var/log/apt-x/term.log", "/home/a/.local/share/xorg/Xorg.0.log"});
    // Matching goes by whole path components: /var/log/syslog holds /var/log, with or without a
    // trailing slash, but /var/lo is merely a prefix of the text and is not held.
    struct Case {
        const char* path;
        bool held;
    } cases[] = {
        {"/var/log/syslog", true},
        {"/var/log/syslog.1", false},
        {"/var/log", true},
        {"/var/log/", true},
        {"/var/log/apt", false}, // only "apt-x" holds an open file
        {"/var/log/apt-x", true},
        {"/home/a/.local/share/xorg", true},
        {"/home/a/.local/share/xorg/Xorg.0.log.old", false},
        {"/var/lo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(open.holds(c.path), c.held) << c.path;
}

TEST(OpenFilesTest, SeesTheFilesThisProcessHoldsOpenAndNotRemovedOnes) {
    test::TempDir folder("open-files");
    const auto kept = folder.write("kept.log", "x");
    const auto removed = folder.write("removed.log", "x");
    const auto closed = folder.write("closed.log", "x");
    int keptFd = ::open(kept.c_str(), O_RDONLY);
    // This descriptor outlives the unlink below, so the file is still open when the snapshot is
    // taken, but its old path must no longer count as held.
    int removedFd = ::open(removed.c_str(), O_RDONLY);
    ASSERT_GE(keptFd, 0);
    ASSERT_GE(removedFd, 0);
    ::unlink(removed.c_str());

    const auto open = OpenFiles::current();
    EXPECT_TRUE(open.holds(kept.string()));
    EXPECT_FALSE(open.holds(removed.string()));
    EXPECT_FALSE(open.holds(closed.string()));
    ::close(keptFd);
    ::close(removedFd);
}
