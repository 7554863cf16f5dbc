#pragma once

#include <QScopeGuard>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// A point in work that runs on other threads where a test may run code of its own (to hold the
// work there, or to change the world under it); nothing runs there in the application. Setting it
// while the work runs is safe: a call that has begun keeps the function it found.
template <typename... Args> class TestHook {
public:
    using Function = std::function<void(Args...)>;

    void operator()(Args... args) const {
        std::shared_ptr<const Function> function;
        {
            const std::lock_guard lock(m_mutex);
            function = m_function;
        }
        if (function)
            (*function)(args...);
    }

    // Runs `function` at the hook until the returned guard goes.
    [[nodiscard]] auto scoped(Function function) {
        set(std::move(function));
        return qScopeGuard([this] { set(nullptr); });
    }

private:
    void set(Function function) {
        auto shared = function ? std::make_shared<const Function>(std::move(function)) : nullptr;
        const std::lock_guard lock(m_mutex);
        m_function = std::move(shared);
    }

    mutable std::mutex m_mutex;
    std::shared_ptr<const Function> m_function;
};
