#pragma once

// Holds a profile copy's thread at each entry until the test opens the gate, so that a copy
// stays under way for as long as the test needs. A gate that goes is opened, so that no copy is
// left waiting on it.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class CopyGate {
public:
    ~CopyGate() { open(); }

    // For ProfileCopyJob::setBeforeEntry.
    std::function<void()> hook() const {
        return [state = m_state] {
            std::unique_lock lock(state->mutex);
            ++state->arrived;
            state->changed.wait(lock, [&] { return state->open; });
        };
    }
    void open() {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }
    // How many entries the copies have reached.
    int arrived() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->arrived;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int arrived = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
