/*
 * Runs real system programs through ChildProcess::run to check which result the caller gets and
 * what the child inherits. Where a shell script does the checking, its exit status carries the
 * answer back.
 */
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace kestrova;

TEST(ChildProcessTest, ReportsExitStatusOrNothing) {
    EXPECT_EQ(ChildProcess::run("/bin/true", {}), 0);
    EXPECT_EQ(ChildProcess::run("/bin/false", {}), 1);
    EXPECT_EQ(ChildProcess::run("/bin/sh", {"-c", "exit 7"}), 7);
    EXPECT_EQ(ChildProcess::run("true", {}), std::nullopt) << "a bare name is never looked up";
    EXPECT_EQ(ChildProcess::run("/nonexistent/tool", {}), std::nullopt);
    // The shell kills itself, so it ends by a signal and has no exit status to report.
    EXPECT_EQ(ChildProcess::run("/bin/sh", {"-c", "kill -9 $$"}), std::nullopt);
}

TEST(ChildProcessTest, ArgumentsAreNeverInterpretedByAShell) {
    // One argument holding shell syntax reaches the program as it is.
    EXPECT_EQ(ChildProcess::run("/usr/bin/test", {"a; exit 3", "=", "a; exit 3"}), 0);
}

TEST(ChildProcessTest, ChildGetsAMinimalEnvironmentAndNoDescriptorsOfOurs) {
    setenv("KESTROVA_SECRET_FOR_TEST", "x", 1);
    EXPECT_EQ(
        ChildProcess::run("/bin/sh", {"-c", "test -z \"$KESTROVA_SECRET_FOR_TEST\" && test \"$LC_ALL\" = C"}),
        0);
    unsetenv("KESTROVA_SECRET_FOR_TEST");

    int inherited = open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(inherited, 3);
    // The shell looks among its own descriptors here, so 1 means that this number isn't open in
    // the child.
    EXPECT_EQ(ChildProcess::run("/bin/sh", {"-c", "test -e /proc/self/fd/" + std::to_string(inherited)}), 1);
    close(inherited);
}
