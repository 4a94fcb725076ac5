// Asynchronous work written as straight-line code on the main thread: a `Task` is a coroutine that
// runs on the main thread between its suspension points, `co_await onWorker(stop, f)` runs f on a
// job of its own and resumes on the main thread with f's result (or its exception), and `spawn`
// starts a task on the next turn of the event loop without anyone awaiting it.
#pragma once

#include "state/JobPool.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace kestrova::app {

// A lazily started coroutine without result. Awaiting it runs it to its end; an exception it
// lets out reaches the awaiting coroutine.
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
    void await_resume() const {
        if (handle_.promise().error)
            std::rethrow_exception(handle_.promise().error);
    }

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
    try {
        co_await task;
    } catch (...) {
        // Spawned tasks record their own failures; nothing is left to tell.
    }
}

} // namespace detail

// Starts `task` when the main thread is next free; nobody awaits it.
inline void spawn(Task task) {
    detail::runSpawned(std::move(task));
}

// The awaitable of onWorker().
template <class T> class WorkerCall {
public:
    WorkerCall(std::stop_token stop, std::function<T(std::stop_token)> work)
        : stop_(std::move(stop)), work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        JobPool::shared().start(stop_, [this, handle](std::stop_token stop) {
            try {
                if constexpr (std::is_void_v<T>)
                    work_(stop);
                else
                    result_.emplace(work_(stop));
            } catch (...) {
                error_ = std::current_exception();
            }
            JobPool::shared().post([handle] { handle.resume(); });
        });
    }
    T await_resume() {
        if (error_)
            std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<T>)
            return std::move(*result_);
    }

private:
    struct Nothing {};
    std::stop_token stop_;
    std::function<T(std::stop_token)> work_;
    std::conditional_t<std::is_void_v<T>, Nothing, std::optional<T>> result_;
    std::exception_ptr error_;
};

// Runs `work(token)` on a worker thread; the awaiting coroutine goes on on the main thread.
template <class F> auto onWorker(std::stop_token stop, F&& work) {
    using T = std::invoke_result_t<F&, std::stop_token>;
    return WorkerCall<T>(std::move(stop), std::function<T(std::stop_token)>(std::forward<F>(work)));
}

} // namespace kestrova::app
