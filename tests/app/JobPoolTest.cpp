// The application's worker pool: a job never waits behind another one that holds its worker, and
// jobs handed to one serial queue run one after the other in the order they were given.
#include "state/JobPool.h"
#include "state/SerialQueue.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace kestrova::app::test {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 60'000);
}

TEST(JobPoolTest, TwoStartsInOneTurnNeverShareTheOneIdleWorker) {
    JobPool pool;
    // One finished job leaves exactly one worker waiting for work.
    std::promise<void> warmed;
    pool.start({}, [&](std::stop_token) { warmed.set_value(); });
    warmed.get_future().wait();
    ASSERT_TRUE(waitFor([&] { return pool.idle(); }));

    for (int round = 0; round < 20; ++round) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> shortDone;
        pool.start({}, [released](std::stop_token) { released.wait(); });
        pool.start({}, [&](std::stop_token) { shortDone.set_value(); });
        // The short job runs while the long one still holds its worker.
        const bool ranAlongside = shortDone.get_future().wait_for(10s) == std::future_status::ready;
        release.set_value();
        ASSERT_TRUE(ranAlongside) << "round " << round;
        ASSERT_TRUE(waitFor([&] { return pool.idle(); }));
    }
}

TEST(JobPoolTest, ShutdownEndsIdleAndClaimedWorkersAlike) {
    JobPool pool;
    std::promise<void> first;
    pool.start({}, [&](std::stop_token) { first.set_value(); });
    first.get_future().wait();
    ASSERT_TRUE(waitFor([&] { return pool.idle(); }));
    std::atomic<int> ran = 0;
    for (int i = 0; i < 4; ++i)
        pool.start({}, [&](std::stop_token) { ++ran; });
    pool.shutdown(); // joins: returns only when every worker has ended
    EXPECT_EQ(ran.load(), 4);
}

TEST(SerialQueueTest, JobsRunOneAtATimeInTheOrderGiven) {
    JobPool pool;
    SerialQueue queue(pool);
    std::mutex mutex;
    std::vector<int> order;
    int running = 0;
    int overlap = 0;
    std::promise<void> last;
    for (int i = 0; i < 200; ++i)
        queue.enqueue({}, [&, i](std::stop_token) {
            {
                std::lock_guard lock(mutex);
                overlap += running++ > 0;
            }
            std::this_thread::yield();
            std::lock_guard lock(mutex);
            --running;
            order.push_back(i);
            if (i == 199)
                last.set_value();
        });
    last.get_future().wait();
    EXPECT_EQ(overlap, 0);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(SerialQueueTest, AStoppedJobSeesItsStopAndTheNextStillRuns) {
    JobPool pool;
    SerialQueue queue(pool);
    std::stop_source stopped;
    stopped.request_stop();
    std::atomic<bool> stoppedRan = false;
    std::promise<void> next;
    queue.enqueue(stopped.get_token(), [&](std::stop_token token) { stoppedRan = !token.stop_requested(); });
    queue.enqueue({}, [&](std::stop_token) { next.set_value(); });
    EXPECT_EQ(next.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(stoppedRan.load());
}

} // namespace
} // namespace kestrova::app::test
