#include "ProcessRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kestrova;

namespace {

TEST(ProcessRunnerTest, ALimitedProgramEndsWithEverythingItStartedAtItsLimitOrWhenStopped) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<double> limit;
        bool stopAtOnce;
        bool killed;
        std::optional<int> status;
        std::string output;
    };
    // A child in the background keeps the output pipe open after the shell itself is gone.
    const std::vector<Case> cases{
        {"quick, within the limit", "echo done; exit 3", 30, false, false, 3, "done\n"},
        {"hangs past the limit", "echo started; sleep 1000", 0.3, false, true, std::nullopt, "started\n"},
        {"child keeps the pipe", "sleep 1000 & exec sleep 1000", 0.3, false, true, std::nullopt, ""},
        {"stopped", "sleep 1000", std::nullopt, true, true, std::nullopt, ""},
    };
    for (const auto& testCase : cases) {
        ProcessRunner::Options options;
        options.captureOutput = true;
        options.maxOutputBytes = 100;
        options.timeLimitSeconds = testCase.limit;
        if (testCase.stopAtOnce)
            options.stop = [] { return true; };
        const auto start = std::chrono::steady_clock::now();
        auto outcome = ProcessRunner::run({"/bin/sh", "-c", testCase.script}, options);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20)
            << testCase.name;
        EXPECT_EQ(outcome.killed, testCase.killed) << testCase.name;
        EXPECT_EQ(outcome.exitStatus, testCase.status) << testCase.name;
        if (!testCase.stopAtOnce) {
            EXPECT_EQ(outcome.output, testCase.output) << testCase.name;
        }
    }
}

// Whether the process has ended (or ends within `seconds`): an orphan is reaped by another.
bool endsWithin(pid_t pid, double seconds) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    const bool gone = ::poll(&ended, 1, static_cast<int>(seconds * 1000)) == 1;
    ::close(fd);
    return gone;
}

// A program ended by its caller is asked to end first, and whatever of its group is left is then
// killed: a child that outlives its parent, or one that ignores the request, goes too.
TEST(ProcessRunnerTest, AnEndedProgramTakesEveryProcessItStartedWithIt) {
    struct Case {
        const char* name;
        std::string script;
        bool endsWhenAsked;
    };
    const std::vector<Case> cases{
        {"ends when asked", "sleep 1000 & echo $!; wait", true},
        {"ignores the request", "trap '' TERM; sleep 1000 & echo $!; wait", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ProcessRunner::Options options;
        options.captureOutput = true;
        options.maxOutputBytes = 100;
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        options.stop = [&] { return elapsed() > 0.5; };
        auto outcome = ProcessRunner::run({"/bin/sh", "-c", testCase.script}, options);
        EXPECT_TRUE(outcome.killed);
        EXPECT_TRUE(outcome.stopped);
        // Asked, it ends at once; ignoring the request, it is killed once the grace has passed.
        EXPECT_EQ(elapsed() < 0.5 + ProcessRunner::endingGraceSeconds, testCase.endsWhenAsked);
        ASSERT_FALSE(outcome.output.empty());
        const pid_t child = static_cast<pid_t>(std::stol(outcome.output));
        EXPECT_TRUE(endsWithin(child, 5)) << "the program's child outlived it";
    }
}

// What the program started has the grace too, not only the program: a leader that ends at once
// when asked (run-parts) leaves the script it was running to finish its own way, as one that
// traps the request to remove its lock file does. The group is killed only once the grace has
// passed; it ends sooner when nothing of it is left.
TEST(ProcessRunnerTest, EveryProcessOfAnEndedProgramHasTheGraceToFinishItsOwnWay) {
    test::TempDir dir("grace");
    const auto lock = dir / "job.lock";
    const std::string job =
        "trap 'sleep 0.3; rm -f \"$1\"; exit 1' TERM; touch \"$1\"; while :; do sleep 0.05; done";
    ProcessRunner::Options options;
    options.stop = [&] { return std::filesystem::exists(lock); };
    auto outcome = ProcessRunner::run(
        {"/bin/sh", "-c", "/bin/sh -c \"$0\" job \"$1\" & wait", job, lock.string()}, options);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(std::filesystem::exists(lock)) << "the script was killed before its trap had run";
}

} // namespace
