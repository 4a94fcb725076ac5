// The application's worker pool: a job never waits behind another one that holds its worker, and
// jobs handed to one serial queue run one after the other in the order they were given.
#include "state/JobPool.h"
#include "state/SerialQueue.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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

// Reads the window waits for keep the main thread's priority; background work runs below it. Each
// kind runs on its own workers, so neither waits for a worker the other holds.
TEST(JobPoolTest, InteractiveJobsKeepTheMainThreadsPriorityAndOwnWorkers) {
    JobPool pool;
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    auto niceOf = [&](JobPool::Priority priority) {
        std::promise<int> nice;
        pool.start(
            {},
            [&](std::stop_token) { nice.set_value(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))); },
            priority);
        return nice.get_future().get();
    };
    for (int round = 0; round < 2; ++round) { // a fresh worker, then one that ran a job before
        EXPECT_EQ(niceOf(JobPool::Priority::interactive), own) << round;
        const int background = niceOf(JobPool::Priority::background);
        if (own < JobPool::backgroundNice) {
            EXPECT_EQ(background, JobPool::backgroundNice) << round;
        }
        ASSERT_TRUE(waitFor([&] { return pool.idle(); }));
    }
    // A background job holding the only background worker does not hold up an interactive one.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> interactiveDone;
    pool.start({}, [released](std::stop_token) { released.wait(); });
    pool.start(
        {}, [&](std::stop_token) { interactiveDone.set_value(); }, JobPool::Priority::interactive);
    const bool ranAlongside = interactiveDone.get_future().wait_for(10s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(ranAlongside);
    pool.shutdown();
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
