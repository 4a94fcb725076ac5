// Where the application's long work runs: worker threads owned by the pool take jobs, each with a
// stop token, and hand their results back to the main thread through posted calls. The pool, not
// the objects that start jobs, owns the threads, so an object can go away while its job still runs,
// and the main thread never waits for a thread except when the program ends. Background work (scans,
// hashing, freeing) runs below the main thread; what the window waits for to draw (a level of the
// map, the first rows, a sort) runs on workers of its own at the main thread's priority, so on a busy
// machine the window does not yield to every other program while a user waits.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrova::app {

class JobPool {
public:
    using Work = std::function<void(std::stop_token)>;

    // The nice value of the background workers, relative to the main thread's.
    static constexpr int backgroundNice = 10;

    enum class Priority { background, interactive };

    // The process's pool, made on first use; first use must be on the main thread.
    static JobPool& shared();

    JobPool();
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Any thread. Runs `work` on a worker of that priority as soon as one is free (a new one is
    // started when none is); its token stops when `stop` does or the pool shuts down.
    void start(std::stop_token stop, Work work, Priority priority = Priority::background);
    // Any thread. Queues `call` to run on the main thread's event loop.
    void post(std::function<void()> call);
    // Any thread. Drops `value` on a worker, where freeing a large result cannot stall a frame.
    template <class T> void dispose(std::shared_ptr<T> value) {
        if (value && value.use_count() == 1)
            start({}, [held = std::move(value)](std::stop_token) mutable { held.reset(); });
    }

    // True when no job waits or runs and no posted call waits.
    bool idle() const;
    // Main thread, at the end of the program: stops every job, keeps running posted calls while the
    // jobs wind down, then joins the workers. Jobs started meanwhile get a stopped token. Given
    // `until`, a job still running then (a write the kernel holds until a full disk finds room) is
    // not waited for: false, the workers left as they are, for a process that ends at once.
    bool shutdown(std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

private:
    struct Job {
        std::stop_token stop;
        Work work;
    };

    // The workers of one priority and the jobs waiting for them.
    struct Lane {
        std::condition_variable wake;
        std::deque<Job> queue;
        std::vector<std::jthread> workers;
        int idleWorkers = 0; // waiting and not yet claimed by a start
        int wakeups = 0;     // claims made by start() that no worker has taken up yet
    };

    void serve(std::stop_token own, Lane& lane, Priority priority);

    std::unique_ptr<QObject> dispatcher_; // lives on the main thread; posted calls run in its context
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Lane background_;
    Lane interactive_;
    int busyJobs_ = 0;
    std::stop_source shutdown_;
    std::atomic<int> pendingPosts_{0};
};

} // namespace kestrova::app
