#include "state/SerialQueue.h"

#include <utility>

namespace kestrova::app {

struct SerialQueue::State {
    struct Job {
        std::stop_token stop;
        JobPool::Work work;
    };
    std::mutex mutex;
    std::deque<Job> jobs;
    bool draining = false; // a pool job is running the queue's jobs
};

SerialQueue::SerialQueue(JobPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

void SerialQueue::enqueue(std::stop_token stop, JobPool::Work work) {
    bool startDrain = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back({std::move(stop), std::move(work)});
        startDrain = !std::exchange(state_->draining, true);
    }
    // One pool job at a time runs the queue until it is empty, so no two of its jobs overlap.
    if (startDrain)
        pool_.start({}, [state = state_](std::stop_token poolStop) { drain(state, poolStop); });
}

void SerialQueue::drain(const std::shared_ptr<State>& state, std::stop_token poolStop) {
    for (;;) {
        State::Job job;
        {
            std::lock_guard lock(state->mutex);
            if (state->jobs.empty()) {
                state->draining = false;
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        std::stop_source combined;
        std::stop_callback fromCaller(job.stop, [&] { combined.request_stop(); });
        std::stop_callback fromPool(poolStop, [&] { combined.request_stop(); });
        try {
            job.work(combined.get_token());
        } catch (...) {
            // As on the pool: a job reports its own failures.
        }
    }
}

} // namespace kestrova::app
