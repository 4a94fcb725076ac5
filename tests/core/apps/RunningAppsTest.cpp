/*
 * Checks which processes are reported as running a program and which of them may be signalled.
 * Real child processes are started from copied programs, so pids, owners and start times come from
 * the system. The first test looks processes up by file, folder and pid; the second sends a signal
 * and follows the process to its end.
 */
#include "AppFixtures.h"
#include "platform/RunningApps.h"
#include "support/AsNobody.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>

using namespace kestrova;

namespace {

// Drops the start times, which a test cannot know beforehand, so that results compare as plain pid
// lists.
std::vector<pid_t> pids(const std::vector<RunningApps::Instance>& instances) {
    std::vector<pid_t> result;
    for (const auto& instance : instances)
        result.push_back(instance.pid);
    return result;
}

} // namespace

TEST(RunningAppsTest, FindsOnlyOurOwnProcessesOfTheProgram) {
    test::TempDir dir("running");
    // Another user must be able to reach and run the copied program.
    ::chmod(dir.path().c_str(), 0755);
    auto folder = dir.mkdir("opt/editor");
    ::chmod((dir / "opt").c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    auto exe = test::installProgram(folder / "editor");
    auto otherExe = test::installProgram(dir / "Other.AppImage");
    ::chmod(exe.c_str(), 0755);

    test::ChildProcess mine(exe, false);
    // Runs the same file as `mine`, so the owner is the only thing that can keep it out of the
    // results.
    test::ChildProcess foreign(exe, false, test::nobody);
    test::ChildProcess elsewhere(otherExe, false);

    // A program file by itself, a folder by everything inside it.
    EXPECT_EQ(pids(RunningApps::running(exe)), std::vector<pid_t>{mine.pid()});
    EXPECT_EQ(pids(RunningApps::running(folder)), std::vector<pid_t>{mine.pid()});
    EXPECT_EQ(pids(RunningApps::running(otherExe)), std::vector<pid_t>{elsewhere.pid()});
    EXPECT_TRUE(RunningApps::running(dir / "Missing.AppImage").empty());
    // By pid: ours only.
    EXPECT_TRUE(RunningApps::instance(mine.pid()));
    EXPECT_FALSE(RunningApps::instance(foreign.pid()));
    EXPECT_FALSE(RunningApps::instance(0));
}

TEST(RunningAppsTest, SignalsOnlyTheSameProcessAndSeesItQuit) {
    test::TempDir dir("running");
    auto exe = test::installProgram(dir / "Editor.AppImage");
    test::ChildProcess child(exe, false);
    auto found = RunningApps::running(exe);
    ASSERT_EQ(found.size(), 1u);

    // A pid that now names a process started at another time is never signalled.
    RunningApps::Instance stale{found[0].pid, found[0].startTime + 1};
    EXPECT_FALSE(stale.terminate());
    EXPECT_TRUE(stale.isTerminated());
    EXPECT_FALSE(child.exited());
    EXPECT_FALSE(found[0].isTerminated());

    EXPECT_TRUE(found[0].terminate());
    // Waiting comes before the last check because a signal only asks: terminate() can return while
    // the process still exists.
    int status = child.waitForExit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(found[0].isTerminated());
}
