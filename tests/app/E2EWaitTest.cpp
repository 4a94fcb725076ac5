#include "e2e/E2EWait.h"

#include "state/ModuleRun.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace kestrova::app {
namespace {

TEST(E2EWaitTest, UntilFollowsItsDeadline) {
    int evaluations = 0;
    EXPECT_TRUE(E2EWait::until(5, [&] { return ++evaluations > 0; }));
    EXPECT_EQ(evaluations, 1); // a condition that holds returns at once

    evaluations = 0;
    EXPECT_FALSE(E2EWait::until(0, [&] { return ++evaluations > 1; }));
    EXPECT_EQ(evaluations, 1); // no time: exactly one evaluation
    evaluations = 0;
    EXPECT_FALSE(E2EWait::until(-1, [&] { return ++evaluations > 1; }));
    EXPECT_EQ(evaluations, 1);

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(E2EWait::until(0.2, [] { return false; }));
    EXPECT_GE(clock.elapsed(), 190); // a condition that never holds waits out the whole time
}

TEST(E2EWaitTest, UntilLetsTheEventLoopDeliverWhatItWaitsFor) {
    bool arrived = false;
    QTimer::singleShot(120, [&] { arrived = true; });
    EXPECT_TRUE(E2EWait::until(10, [&] { return arrived; }));
}

// The restart window of the stop-and-restart check: a stopped scan's unwinding sets the restarted
// run to idle, and the restarted scan of a small home reaches its results before the next reading.
// Readings alone never see the idle; the watched phase changes do.
TEST(E2EWaitTest, AWatchedSignalShowsAStateThatNoReadingCatches) {
    using Phase = ModuleRun::Phase;
    struct Case {
        const char* label;
        bool watched;
        bool seen;
    } cases[] = {{"readings only", false, false}, {"readings and phase changes", true, true}};
    for (const auto& c : cases) {
        ModuleRun run;
        run.setPhase(Phase::scanning);
        QTimer::singleShot(5, &run, [&] {
            run.setPhase(Phase::idle); // the stale unwinding
            run.setPhase(Phase::scanning);
        });
        QTimer::singleShot(10, &run, [&] { run.setPhase(Phase::results); });
        auto idle = [&] { return run.phase() == Phase::idle; };
        bool seen = c.watched ? E2EWait::until(0.3, &run, &ModuleRun::phaseChanged, idle, 20)
                              : E2EWait::until(0.3, idle, 20);
        EXPECT_EQ(seen, c.seen) << c.label;
        EXPECT_TRUE(E2EWait::until(1, [&] { return run.phase() == Phase::results; })) << c.label;
    }
}

TEST(E2EWaitTest, CompletionFromAnyThreadEndsTheWait) {
    bool ran = false;
    E2EWait::forCompletion([&](std::function<void()> done) {
        ran = true;
        done(); // at once, before the loop would start
    });
    EXPECT_TRUE(ran);

    std::thread worker;
    E2EWait::forCompletion([&](std::function<void()> done) { worker = std::thread([done] { done(); }); });
    worker.join();

    EXPECT_EQ(E2EWait::offThread([] { return 42; }), 42);
    EXPECT_THROW(E2EWait::offThread([]() -> int { throw std::runtime_error("read failed"); }),
                 std::runtime_error);
}

} // namespace
} // namespace kestrova::app
