#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

// A coroutine that produces one T, started lazily: another AsyncTask co_awaits it, and the
// outermost one is handed to AsyncTask::run(). Destroying a task destroys its frame and, with it,
// the tasks it was awaiting, so work that is abandoned stops where it was suspended.
template <typename T> class [[nodiscard]] AsyncTask {
public:
    struct promise_type {
        std::optional<T> value;
        std::coroutine_handle<> continuation;
        // Set on the outermost task only: told the result at the end.
        std::function<void(T)> onDone;

        AsyncTask get_return_object() {
            return AsyncTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<>
            await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                promise_type& promise = self.promise();
                if (promise.continuation)
                    return promise.continuation;
                if (promise.onDone)
                    promise.onDone(std::move(*promise.value));
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_value(T result) { value = std::move(result); }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    AsyncTask(AsyncTask&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    AsyncTask& operator=(AsyncTask&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;
    ~AsyncTask() {
        if (m_handle)
            m_handle.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        m_handle.promise().continuation = caller;
        return m_handle;
    }
    T await_resume() { return std::move(*m_handle.promise().value); }

    // Runs `task` and gives its result to `done` from the event loop (never from within run()).
    // Once `context` is gone the task is destroyed wherever it was, and `done` is not called.
    static void run(AsyncTask task, QObject* context, std::function<void(T)> done) {
        auto* runner = new Runner(std::move(task), std::move(done), context);
        runner->start();
    }

private:
    explicit AsyncTask(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}

    // Owns an outermost task. The task ends inside its own frame, which must not be destroyed
    // from there: the result is handed on, and the frame destroyed, from the event loop.
    class Runner : public QObject {
    public:
        Runner(AsyncTask task, std::function<void(T)> done, QObject* context)
            : QObject(context), m_task(std::move(task)), m_done(std::move(done)) {}
        void start() {
            QPointer<Runner> self(this);
            m_task.m_handle.promise().onDone = [self](T result) {
                if (!self)
                    return;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, result = std::move(result)]() mutable {
                        auto done = std::move(self->m_done);
                        self->deleteLater();
                        if (done)
                            done(std::move(result));
                    },
                    Qt::QueuedConnection);
            };
            m_task.m_handle.resume();
        }

    private:
        AsyncTask m_task;
        std::function<void(T)> m_done;
    };

    std::coroutine_handle<promise_type> m_handle;
};
