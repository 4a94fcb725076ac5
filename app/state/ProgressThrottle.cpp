#include "state/ProgressThrottle.h"

#include "state/JobPool.h"

#include <QTimer>

namespace kestrova::app {
namespace {

class SystemScheduler : public ProgressThrottle::Scheduler {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
    void onMain(std::function<void()> call) override { JobPool::shared().post(std::move(call)); }
    void onMainAfter(std::chrono::milliseconds delay, std::function<void()> call) override {
        // The timer is armed from the main thread; the wait starts one turn of the loop later.
        JobPool::shared().post([delay, call = std::move(call)] { QTimer::singleShot(delay, call); });
    }
};

} // namespace

std::shared_ptr<ProgressThrottle::Scheduler> ProgressThrottle::systemScheduler() {
    static auto scheduler = std::make_shared<SystemScheduler>();
    return scheduler;
}

ProgressThrottle::ProgressThrottle(std::shared_ptr<Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}

std::shared_ptr<ProgressThrottle> ProgressThrottle::make(std::shared_ptr<Scheduler> scheduler) {
    return std::make_shared<ProgressThrottle>(std::move(scheduler));
}

void ProgressThrottle::post(Update update) {
    std::unique_lock lock(lock_);
    const auto now = scheduler_->now();
    if (last_ == std::chrono::system_clock::time_point::min() || now - last_ >= window) {
        last_ = now;
        // A held update is older than this one: it is dropped, but a sleeping delivery sleeps on.
        pending_ = nullptr;
        lock.unlock();
        scheduler_->onMain(std::move(update));
        return;
    }
    // Less than the window has passed, or the clock went back.
    pending_ = std::move(update);
    if (scheduled_)
        return;
    scheduled_ = true;
    lock.unlock();
    scheduler_->onMainAfter(delay, [self = shared_from_this()] {
        if (auto held = self->takePending())
            held();
    });
}

ProgressThrottle::Update ProgressThrottle::takePending() {
    std::lock_guard lock(lock_);
    Update held = std::move(pending_);
    pending_ = nullptr;
    scheduled_ = false;
    // Stamped whether or not an update was held: a delivery restarts the window either way.
    last_ = scheduler_->now();
    return held;
}

} // namespace kestrova::app
