// Turns the stream of progress reports a scanner or service makes on its own thread into a few
// updates a second on the main thread: an update within 0.25 s of the last one is held, a newer one
// replaces it, and the newest held one is delivered 0.26 s after it was first held.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrova::app {

class ProgressThrottle : public std::enable_shared_from_this<ProgressThrottle> {
public:
    using Update = std::function<void()>;

    // What the throttle needs of the world; tests hand in a manual clock and timer.
    class Scheduler {
    public:
        virtual ~Scheduler() = default;
        // Wall-clock time; it may go back.
        virtual std::chrono::system_clock::time_point now() = 0;
        // Runs `call` on the main thread later, never inside the caller.
        virtual void onMain(std::function<void()> call) = 0;
        // Runs `call` on the main thread once `delay` has passed.
        virtual void onMainAfter(std::chrono::milliseconds delay, std::function<void()> call) = 0;
    };

    static constexpr std::chrono::milliseconds window{250};
    static constexpr std::chrono::milliseconds delay{260};

    // The system clock and the main thread's event loop.
    static std::shared_ptr<Scheduler> systemScheduler();

    // Throttles are shared between their run and the jobs posting to them: always held by a
    // shared_ptr, which the delayed delivery holds too.
    static std::shared_ptr<ProgressThrottle> make(std::shared_ptr<Scheduler> scheduler = systemScheduler());
    explicit ProgressThrottle(std::shared_ptr<Scheduler> scheduler);

    // Any thread; returns at once. The update runs on the main thread after this call returned, or
    // never when a newer update replaces it while it is held.
    void post(Update update);

private:
    Update takePending();

    std::shared_ptr<Scheduler> scheduler_;
    std::mutex lock_;
    std::chrono::system_clock::time_point last_ = std::chrono::system_clock::time_point::min();
    Update pending_;
    bool scheduled_ = false;
};

} // namespace kestrova::app
