// Asynchronous work written as straight-line code on the main thread: a `Task` is a coroutine that
// runs on the main thread between its suspension points, `co_await onWorker(stop, f)` runs f on a
// job of its own and resumes on the main thread with f's result (or its exception), and `spawn`
// starts a task on the next turn of the event loop without anyone awaiting it.
//
// Rule for GCC 12: the operand of co_await is always a named variable. GCC 12 frees captures of a
// lambda written inside a co_await operand twice, so the awaitable is made on the line before.
#pragma once

#include "state/JobPool.h"
#include "state/SerialQueue.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace kestrova::app {

// A lazily started coroutine without result. Awaiting it runs it to its end; an exception it
// lets out ends it and goes no further.
class Task {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Task get_return_object() noexcept {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> handle) noexcept {
                auto next = handle.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_)
            handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    // Never throws (see Outcome): a task records its own failures.
    void await_resume() const noexcept {}

private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

// The frame of a spawned task: it frees itself at its end.
struct Spawned {
    struct promise_type {
        Spawned get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
};

// Resumes the awaiting coroutine on the main thread's next turn.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        JobPool::shared().post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

inline Spawned runSpawned(Task task) {
    co_await NextTurn{};
    co_await task;
}

} // namespace detail

// Starts `task` when the main thread is next free; nobody awaits it.
inline void spawn(Task task) {
    detail::runSpawned(std::move(task));
}

// What a worker job gave: its value or its exception. Awaiting never throws (GCC 12 releases
// the awaiter's temporaries twice when await_resume throws); get() rethrows, outside the co_await.
template <class T> class Outcome {
public:
    Outcome(std::optional<T> value, std::exception_ptr error)
        : value_(std::move(value)), error_(std::move(error)) {}
    bool failed() const { return error_ != nullptr; }
    const std::exception_ptr& error() const { return error_; }
    T get() {
        if (error_)
            std::rethrow_exception(error_);
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <> class Outcome<void> {
public:
    explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}
    bool failed() const { return error_ != nullptr; }
    const std::exception_ptr& error() const { return error_; }
    void get() const {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
};

// The awaitable of onWorker().
template <class T> class WorkerCall {
public:
    WorkerCall(std::stop_token stop, std::function<T(std::stop_token)> work, SerialQueue* queue = nullptr,
               JobPool::Priority priority = JobPool::Priority::background)
        : stop_(std::move(stop)), work_(std::move(work)), queue_(queue), priority_(priority) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto job = [this, handle](std::stop_token stop) {
            try {
                if constexpr (std::is_void_v<T>)
                    work_(stop);
                else
                    result_.emplace(work_(stop));
            } catch (...) {
                error_ = std::current_exception();
            }
            JobPool::shared().post([handle] { handle.resume(); });
        };
        if (queue_)
            queue_->enqueue(stop_, std::move(job));
        else
            JobPool::shared().start(stop_, std::move(job), priority_);
    }
    Outcome<T> await_resume() noexcept {
        if constexpr (std::is_void_v<T>)
            return Outcome<void>(std::move(error_));
        else
            return Outcome<T>(std::move(result_), std::move(error_));
    }

private:
    struct Nothing {};
    std::stop_token stop_;
    std::function<T(std::stop_token)> work_;
    SerialQueue* queue_;
    JobPool::Priority priority_;
    std::conditional_t<std::is_void_v<T>, Nothing, std::optional<T>> result_;
    std::exception_ptr error_;
};

// Runs `work(token)` on a worker thread; the awaiting coroutine goes on on the main thread with
// the job's Outcome.
template <class F> auto onWorker(std::stop_token stop, F&& work) {
    using T = std::invoke_result_t<F&, std::stop_token>;
    return WorkerCall<T>(std::move(stop), std::function<T(std::stop_token)>(std::forward<F>(work)));
}

// As onWorker, for work the window waits for to show (a read it draws, a removal run the user
// watches): on a worker at the main thread's priority.
template <class F> auto onWorkerForView(std::stop_token stop, F&& work) {
    using T = std::invoke_result_t<F&, std::stop_token>;
    return WorkerCall<T>(std::move(stop), std::function<T(std::stop_token)>(std::forward<F>(work)), nullptr,
                         JobPool::Priority::interactive);
}

// As onWorker, behind every job queued on `queue` before it.
template <class F> auto onQueue(SerialQueue& queue, std::stop_token stop, F&& work) {
    using T = std::invoke_result_t<F&, std::stop_token>;
    return WorkerCall<T>(std::move(stop), std::function<T(std::stop_token)>(std::forward<F>(work)), &queue);
}

} // namespace kestrova::app
