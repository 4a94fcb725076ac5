#include "state/JobPool.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <utility>

namespace kestrova::app {

JobPool& JobPool::shared() {
    static JobPool pool;
    return pool;
}

JobPool::JobPool() : dispatcher_(std::make_unique<QObject>()) {}

JobPool::~JobPool() {
    shutdown();
}

void JobPool::reapFinished() {
    jobs_.remove_if([](Job& job) { return job.finished.load(std::memory_order_acquire); });
}

void JobPool::start(std::stop_token stop, Work work) {
    reapFinished();
    auto& job = jobs_.emplace_back();
    ++runningJobs_;
    // The thread's own stop source is the one the pool stops at shutdown; the caller's token is
    // forwarded to it for as long as the job runs.
    job.thread =
        std::jthread([this, &job, stop = std::move(stop), work = std::move(work)](std::stop_token own) {
            std::stop_source combined;
            std::stop_callback fromCaller(stop, [&] { combined.request_stop(); });
            std::stop_callback fromPool(own, [&] { combined.request_stop(); });
            try {
                work(combined.get_token());
            } catch (...) {
                // A job reports its own failures through the calls it posts; nothing may leave a thread.
            }
            {
                std::lock_guard lock(mutex_);
                --runningJobs_;
                job.finished.store(true, std::memory_order_release);
            }
            changed_.notify_all();
        });
    if (shutdown_.stop_requested())
        job.thread.request_stop();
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
    return runningJobs_.load() == 0 && pendingPosts_.load() == 0;
}

void JobPool::shutdown() {
    shutdown_.request_stop();
    for (auto& job : jobs_)
        job.thread.request_stop();
    for (;;) {
        QCoreApplication::sendPostedEvents(dispatcher_.get());
        reapFinished();
        if (jobs_.empty() && pendingPosts_.load() == 0)
            break;
        for (auto& job : jobs_)
            job.thread.request_stop();
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

} // namespace kestrova::app
