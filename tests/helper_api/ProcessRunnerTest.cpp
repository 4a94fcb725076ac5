#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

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

} // namespace
