// Work that must happen in the order it was asked for (the selection writes of one database, the
// saves of one settings file) runs through a serial queue: its jobs run on the pool's workers, one
// at a time, each starting only after the one before it ended.
#pragma once

#include "state/JobPool.h"

#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kestrova::app {

class SerialQueue {
public:
    explicit SerialQueue(JobPool& pool = JobPool::shared());
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Any thread. Queues `work` behind everything queued before; its token stops when `stop`
    // does or the pool shuts down. The queue may go away before its jobs have run: they still run.
    void enqueue(std::stop_token stop, JobPool::Work work);

private:
    struct State;
    static void drain(const std::shared_ptr<State>& state, std::stop_token poolStop);

    JobPool& pool_;
    std::shared_ptr<State> state_;
};

} // namespace kestrova::app
