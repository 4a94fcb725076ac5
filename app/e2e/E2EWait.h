// How the end-to-end run waits: inside a nested Qt event loop, so the scans and removal runs it
// started keep receiving their results on the main thread while it waits. Nothing here sleeps the
// thread or spins on it.
#pragma once

#include <QEventLoop>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace kestrova::app::E2EWait {

// Evaluates `condition` at once, then every `interval` milliseconds until it holds or `seconds`
// have passed; after the deadline it is evaluated one last time and that value is returned. A
// time-out of zero or less evaluates it exactly once.
bool until(double seconds, const std::function<bool()>& condition, int interval = 50);

// A way to be told of a change: connects the test it is given, in the given context, to a signal.
using Watch = std::function<QMetaObject::Connection(QObject* context, std::function<void()> test)>;

// As until(), and `condition` is also tested at every call of the watched signal: a state that
// lasts less than one interval, or that is set and left within one turn of the event loop, is
// still seen.
bool until(double seconds, const std::function<bool()>& condition, int interval, const Watch& watch);

// As until(), also testing whenever `sender` emits `signal`.
template <class Sender, class Signal>
bool until(double seconds, const Sender* sender, Signal signal, const std::function<bool()>& condition,
           int interval = 50) {
    return until(seconds, condition, interval,
                 [sender, signal](QObject* context, std::function<void()> test) {
                     return QObject::connect(sender, signal, context, std::move(test));
                 });
}

// Lets the event loop run for `seconds`.
void pause(double seconds);

// Starts an operation that reports its end by calling the function it is given, and lets the event
// loop run until it has. The call may come at once or later, from any thread.
void forCompletion(const std::function<void(std::function<void()> done)>& start);

// Runs `work` on a worker thread (database reads block, and the in-memory database serialises
// them behind a running scan's writes) and returns its value; its exception is thrown here.
template <class F> auto offThread(F work) -> std::invoke_result_t<F&> {
    using T = std::invoke_result_t<F&>;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    forCompletion([&](std::function<void()> done) {
        QThreadPool::globalInstance()->start([&, done] {
            try {
                if constexpr (std::is_void_v<T>) {
                    work();
                    value.emplace(true);
                } else
                    value.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
            done();
        });
    });
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace kestrova::app::E2EWait
