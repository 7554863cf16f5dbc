#pragma once

#include "capture/CapturePlatform.h"

#include <QElapsedTimer>

#include <memory>

// Passes the desktop's global input through and notes when the last mouse-up was read, on the
// benchmark's clock.
class TimedInput : public GlobalInput {
public:
    TimedInput(std::shared_ptr<GlobalInput> inner, QElapsedTimer& clock)
        : m_inner(std::move(inner)), m_clock(clock) {}
    bool start() override {
        m_inner->onMouse = [this](const GlobalMouseEvent& event) {
            if (event.kind == GlobalMouseEvent::Kind::leftUp)
                mouseUpAt = m_clock.nsecsElapsed();
            if (onMouse)
                onMouse(event);
        };
        m_inner->onLost = onLost;
        return m_inner->start();
    }
    void stop() override { m_inner->stop(); }
    bool isRunning() const override { return m_inner->isRunning(); }
    QString lastError() const override { return m_inner->lastError(); }
    // Nanoseconds on the clock; 0 before the first mouse-up.
    qint64 mouseUpAt = 0;

private:
    std::shared_ptr<GlobalInput> m_inner;
    QElapsedTimer& m_clock;
};
