/*
 * Checks how updates posted in quick succession are thinned out, on a simulated clock, so that no
 * test sleeps or depends on the machine's speed. A test posts labelled updates at chosen times;
 * the throttle hands its calls to the manual scheduler, which runs them only while a test advances
 * it. Each labelled update records the simulated time at which it ran, and the tests compare those
 * records with the expected ones. The last post needs a further advance, or its update stays in
 * the queue or behind a timer.
 */
#include "state/ProgressThrottle.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::app {
namespace {

// A clock that moves only when told, a main-thread queue and timers that run when their time comes.
class ManualScheduler : public ProgressThrottle::Scheduler {
public:
    double seconds = 0;

    std::chrono::system_clock::time_point now() override {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(seconds)));
    }
    void onMain(std::function<void()> call) override { queue_.push_back(std::move(call)); }
    void onMainAfter(std::chrono::milliseconds delay, std::function<void()> call) override {
        timers_.emplace(seconds + std::chrono::duration<double>(delay).count(), std::move(call));
    }

    // Runs what is due up to `until`, each at its own time.
    void advanceTo(double until) {
        // Runs what was posted at the present time before the clock moves, so an update posted at
        // 0.0 is recorded at 0.0 even when the next advance goes to 0.1.
        drain();
        // The tiny allowance lets a timer due exactly at `until` run despite rounding in the sum
        // of start and delay.
        while (!timers_.empty() && timers_.begin()->first <= until + 1e-9) {
            auto [at, call] = *timers_.begin();
            // The entry is copied out and erased before its call runs, as the call may add timers
            // of its own.
            timers_.erase(timers_.begin());
            seconds = at;
            call();
            drain();
        }
        seconds = until;
        drain();
    }

private:
    void drain() {
        while (!queue_.empty()) {
            auto call = std::move(queue_.front());
            // Taken off the queue first: the call may append to the vector, which can move its
            // elements.
            queue_.erase(queue_.begin());
            call();
        }
    }
    std::vector<std::function<void()>> queue_;
    std::multimap<double, std::function<void()>> timers_;
};

struct Delivery {
    std::string label;
    double at;
    bool operator==(const Delivery&) const = default;
};

class ProgressThrottleTest : public testing::Test {
protected:
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ProgressThrottle> throttle = ProgressThrottle::make(scheduler);
    std::vector<Delivery> delivered;

    void postAt(double at, const std::string& label) {
        // Timers due by `at` run before the new post, so a held update whose time has come is
        // delivered rather than replaced.
        scheduler->advanceTo(at);
        throttle->post([this, label] { delivered.push_back({label, scheduler->seconds}); });
    }
};

void expectDeliveries(const std::vector<Delivery>& actual, const std::vector<Delivery>& expected) {
    // Ends only this helper on a mismatch, which keeps the loop from indexing past the shorter
    // list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].label, expected[i].label);
        EXPECT_NEAR(actual[i].at, expected[i].at, 1e-6) << expected[i].label;
    }
}

// B, held at 0.1, sets a wake 0.26 s later, at 0.36. C takes B's place without moving that wake;
// D, held at 0.5, gets its own at 0.76.
TEST_F(ProgressThrottleTest, HeldUpdateIsReplacedAndDeliveredLaterRestartingTheWindow) {
    postAt(0.0, "A");
    postAt(0.1, "B");
    postAt(0.2, "C");
    postAt(0.5, "D"); // 0.14 s after C's delivery: held again
    scheduler->advanceTo(2.0);
    expectDeliveries(delivered, {{"A", 0.0}, {"C", 0.36}, {"D", 0.76}});
}

TEST_F(ProgressThrottleTest, PassAfterTheWindowDropsTheHeldUpdateAndTheEmptyWakeRestampsTheWindow) {
    postAt(0.0, "A");
    postAt(0.1, "B");
    postAt(0.3, "C"); // passes at once; B is dropped
    postAt(0.5, "E"); // the wake at 0.36 found nothing but re-stamped the window
    scheduler->advanceTo(2.0);
    expectDeliveries(delivered, {{"A", 0.0}, {"C", 0.3}, {"E", 0.76}});
}

TEST_F(ProgressThrottleTest, UpdateNeverRunsInsidePost) {
    bool ran = false;
    throttle->post([&] { ran = true; });
    EXPECT_FALSE(ran);
    scheduler->advanceTo(0.0);
    EXPECT_TRUE(ran);
}

TEST_F(ProgressThrottleTest, ClockGoingBackHoldsTheUpdate) {
    postAt(5.0, "A");
    scheduler->advanceTo(5.0);
    // Set directly, as no timer should run on the way back. B's wait counts from the new time: 1.0
    // + 0.26 = 1.26.
    scheduler->seconds = 1.0;
    throttle->post([this] { delivered.push_back({"B", scheduler->seconds}); });
    scheduler->advanceTo(1.0);
    ASSERT_EQ(delivered.size(), 1u);
    scheduler->advanceTo(2.0);
    expectDeliveries(delivered, {{"A", 5.0}, {"B", 1.26}});
}

TEST_F(ProgressThrottleTest, SteadyStreamDeliversOnlyTheNewestInOrderAFewTimesASecond) {
    for (int i = 0; i < 100; ++i)
        postAt(i * 0.01, std::to_string(i));
    // The last post is at 0.99, so the newest update is still held and needs this time to come
    // out.
    scheduler->advanceTo(3.0);
    // A second a few times over, not a hundred; never an update older than one already shown.
    ASSERT_GE(delivered.size(), 4u);
    EXPECT_LE(delivered.size(), 10u);
    EXPECT_EQ(delivered.back().label, "99");
    for (size_t i = 1; i < delivered.size(); ++i)
        EXPECT_LT(std::stoi(delivered[i - 1].label), std::stoi(delivered[i].label));
}

} // namespace
} // namespace kestrova::app
