#include "e2e/E2EWait.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTimer>

#include <cmath>
#include <memory>
#include <mutex>

namespace kestrova::app::E2EWait {

bool until(double seconds, const std::function<bool()>& condition, int interval) {
    return until(seconds, condition, interval, Watch());
}

bool until(double seconds, const std::function<bool()>& condition, int interval, const Watch& watch) {
    QDeadlineTimer deadline(static_cast<qint64>(std::llround(std::max(seconds, 0.0) * 1000)),
                            Qt::PreciseTimer);
    // No time at all: the one evaluation is the final one.
    if (deadline.hasExpired())
        return condition();
    if (condition())
        return true;
    bool result = false;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(interval);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (result)
            return; // seen already; the loop is on its way out
        bool expired = deadline.hasExpired();
        result = condition();
        if (result || expired)
            loop.quit();
    });
    if (watch)
        watch(&loop, [&] {
            if (!result && condition()) {
                result = true;
                loop.quit();
            }
        });
    poll.start();
    loop.exec();
    return result;
}

void pause(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(std::llround(seconds * 1000)), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

void forCompletion(const std::function<void(std::function<void()> done)>& start) {
    // The loop is published to the completion only while it exists, under the mutex, so a
    // completion from a worker thread can neither be lost before exec() nor reach a gone loop.
    struct State {
        std::mutex mutex;
        QEventLoop* loop = nullptr;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    start([state] {
        std::lock_guard lock(state->mutex);
        state->finished = true;
        if (state->loop)
            QMetaObject::invokeMethod(state->loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QEventLoop loop;
    {
        std::lock_guard lock(state->mutex);
        if (state->finished)
            return;
        state->loop = &loop;
    }
    loop.exec();
    std::lock_guard lock(state->mutex);
    state->loop = nullptr;
}

} // namespace kestrova::app::E2EWait
