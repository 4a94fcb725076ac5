// Where the application's long work runs: every job gets a thread of its own and a stop token, and
// hands its results back to the main thread through posted calls. The pool, not the objects that
// start jobs, owns the threads, so an object can go away while its job still runs.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kestrova::app {

class JobPool {
public:
    using Work = std::function<void(std::stop_token)>;

    // The process's pool, made on first use; first use must be on the main thread.
    static JobPool& shared();

    JobPool();
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Main thread. Runs `work` on a new thread; its token stops when `stop` does or the pool shuts
    // down (a job started during shutdown gets a stopped token at once).
    void start(std::stop_token stop, Work work);
    // Any thread. Queues `call` to run on the main thread's event loop.
    void post(std::function<void()> call);
    // Any thread. Drops `value` on a worker thread, where freeing a large result cannot stall a frame.
    template <class T> void dispose(std::shared_ptr<T> value) {
        if (value && value.use_count() == 1)
            start({}, [held = std::move(value)](std::stop_token) mutable { held.reset(); });
    }

    // True when no job runs and no posted call waits.
    bool idle() const;
    // Main thread, at the end of the program: stops every job, keeps running posted calls while the
    // jobs wind down, joins them. Later jobs get a stopped token.
    void shutdown();

private:
    struct Job {
        std::jthread thread;
        std::atomic<bool> finished{false};
    };

    void reapFinished();

    std::unique_ptr<QObject> dispatcher_; // lives on the main thread; posted calls run in its context
    std::list<Job> jobs_;                 // main thread only
    std::stop_source shutdown_;
    std::atomic<int> pendingPosts_{0};
    std::atomic<int> runningJobs_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace kestrova::app
