#include "AppFixtures.h"
#include "platform/RunningApps.h"
#include "support/AsNobody.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>

using namespace kestrova;

namespace {

std::vector<pid_t> pids(const std::vector<RunningApps::Instance>& instances) {
    std::vector<pid_t> result;
    for (const auto& instance : instances)
        result.push_back(instance.pid);
    return result;
}

} // namespace

TEST(RunningAppsTest, FindsOnlyOurOwnProcessesRunFromTheBundle) {
    test::TempDir dir("running");
    // Another user must be able to reach and run the copied program.
    ::chmod(dir.path().c_str(), 0755);
    auto bundle = dir.mkdir("Editor.app");
    auto other = dir.mkdir("Other.app");
    for (const auto& folder : {bundle, other, bundle / "Contents", other / "Contents"}) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
    }
    auto exe = test::installProgram(bundle, "Editor");
    auto otherExe = test::installProgram(other, "Other");
    ::chmod((bundle / "Contents/MacOS").c_str(), 0755);
    ::chmod(exe.c_str(), 0755);

    test::ChildProcess mine(exe, false);
    test::ChildProcess foreign(exe, false, test::nobody);
    test::ChildProcess elsewhere(otherExe, false);

    auto found = RunningApps::running(bundle);
    EXPECT_EQ(pids(found), std::vector<pid_t>{mine.pid()});
    EXPECT_EQ(pids(RunningApps::running(other)), std::vector<pid_t>{elsewhere.pid()});
    EXPECT_TRUE(RunningApps::running(dir / "Missing.app").empty());
}

TEST(RunningAppsTest, SignalsOnlyTheSameProcessAndSeesItQuit) {
    test::TempDir dir("running");
    auto bundle = dir.mkdir("Editor.app");
    auto exe = test::installProgram(bundle, "Editor");
    test::ChildProcess child(exe, false);
    auto found = RunningApps::running(bundle);
    ASSERT_EQ(found.size(), 1u);

    // A pid that now names a process started at another time is never signalled.
    RunningApps::Instance stale{found[0].pid, found[0].startTime + 1};
    EXPECT_FALSE(stale.terminate());
    EXPECT_TRUE(stale.isTerminated());
    EXPECT_FALSE(child.exited());
    EXPECT_FALSE(found[0].isTerminated());

    EXPECT_TRUE(found[0].terminate());
    int status = child.waitForExit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(found[0].isTerminated());
}
