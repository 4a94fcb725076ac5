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

void JobPool::start(std::stop_token stop, Work work) {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(stop), std::move(work)});
    ++busyJobs_;
    // The idle worker is claimed here, not when it wakes: a second start in the same turn must see
    // it taken and add a thread, or its job would wait behind the first one.
    if (idleWorkers_ > 0) {
        --idleWorkers_;
        ++wakeups_;
        wake_.notify_one();
    } else
        workers_.emplace_back([this](std::stop_token own) { serve(own); });
}

void JobPool::serve(std::stop_token own) {
    // Workers run below the main thread, as background work does: under load the scheduler then
    // gives the frames their time first. Threads a job starts (the hashers) inherit this.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), backgroundNice);
    std::unique_lock lock(mutex_);
    for (;;) {
        // A worker started for a job, or finishing one, takes what waits; only then does it idle.
        while (queue_.empty()) {
            if (own.stop_requested())
                return;
            ++idleWorkers_;
            wake_.wait(lock, [&] { return wakeups_ > 0 || own.stop_requested(); });
            if (wakeups_ > 0)
                --wakeups_; // start() already took this worker off the idle count
            else
                --idleWorkers_;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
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

void JobPool::shutdown() {
    shutdown_.request_stop();
    for (;;) {
        QCoreApplication::sendPostedEvents(dispatcher_.get());
        std::unique_lock lock(mutex_);
        if (busyJobs_ == 0 && pendingPosts_.load() == 0)
            break;
        changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        worker.request_stop();
    wake_.notify_all();
    workers.clear(); // joins
}

} // namespace kestrova::app
