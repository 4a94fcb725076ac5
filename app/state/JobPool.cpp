#include "state/JobPool.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace kestrova::app {

JobPool& JobPool::shared() {
    static JobPool& pool = []() -> JobPool& {
        static JobPool instance;
        // The workers end with the application object, while the libraries their jobs used (and
        // the per-thread state those keep) still exist; a later shutdown finds nothing to do.
        qAddPostRoutine([] { instance.shutdown(); });
        return instance;
    }();
    return pool;
}

JobPool::JobPool() : dispatcher_(std::make_unique<QObject>()) {}

JobPool::~JobPool() {
    shutdown();
}

void JobPool::start(std::stop_token stop, Work work, Priority priority) {
    std::lock_guard lock(mutex_);
    Lane& lane = priority == Priority::interactive ? interactive_ : background_;
    lane.queue.push_back({std::move(stop), std::move(work)});
    ++busyJobs_;
    // The idle worker is claimed here, not when it wakes: a second start in the same turn must see
    // it taken and add a thread, or its job would wait behind the first one.
    if (lane.idleWorkers > 0) {
        --lane.idleWorkers;
        ++lane.wakeups;
        lane.wake.notify_one();
    } else
        lane.workers.emplace_back(
            [this, &lane, priority](std::stop_token own) { serve(own, lane, priority); });
}

void JobPool::serve(std::stop_token own, Lane& lane, Priority priority) {
    // Background workers run below the main thread: under load the scheduler then gives the frames
    // their time first. Threads a job starts (the hashers) inherit this. A thread cannot come back
    // up without privileges, so the interactive workers are never lowered.
    if (priority == Priority::background)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), backgroundNice);
    std::unique_lock lock(mutex_);
    for (;;) {
        // A worker started for a job, or finishing one, takes what waits; only then does it idle.
        while (lane.queue.empty()) {
            if (own.stop_requested())
                return;
            ++lane.idleWorkers;
            lane.wake.wait(lock, [&] { return lane.wakeups > 0 || own.stop_requested(); });
            if (lane.wakeups > 0)
                --lane.wakeups; // start() already took this worker off the idle count
            else
                --lane.idleWorkers;
        }
        Job job = std::move(lane.queue.front());
        lane.queue.pop_front();
        lock.unlock();
        {
            std::stop_source combined;
            std::stop_callback fromCaller(job.stop, [&] { combined.request_stop(); });
            std::stop_callback fromPool(shutdown_.get_token(), [&] { combined.request_stop(); });
            try {
                job.work(combined.get_token());
            } catch (...) {
                // A job reports its own failures through the calls it posts; nothing leaves a worker.
            }
            job = {};
        }
        lock.lock();
        --busyJobs_;
        changed_.notify_all();
    }
}

void JobPool::post(std::function<void()> call) {
    ++pendingPosts_;
    QMetaObject::invokeMethod(
        dispatcher_.get(),
        [this, call = std::move(call)] {
            --pendingPosts_;
            call();
        },
        Qt::QueuedConnection);
}

bool JobPool::idle() const {
    std::lock_guard lock(mutex_);
    return busyJobs_ == 0 && pendingPosts_.load() == 0;
}

bool JobPool::shutdown(std::optional<std::chrono::steady_clock::time_point> until) {
    shutdown_.request_stop();
    for (;;) {
        QCoreApplication::sendPostedEvents(dispatcher_.get());
        std::unique_lock lock(mutex_);
        if (busyJobs_ == 0 && pendingPosts_.load() == 0)
            break;
        if (until && std::chrono::steady_clock::now() >= *until)
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    for (Lane* lane : {&background_, &interactive_}) {
        std::vector<std::jthread> workers;
        {
            // Under the lock, so a worker about to wait sees the stop or is woken by it.
            std::lock_guard lock(mutex_);
            workers.swap(lane->workers);
            for (auto& worker : workers)
                worker.request_stop();
            lane->wake.notify_all();
        }
        workers.clear(); // joins
    }
    return true;
}

} // namespace kestrova::app
