#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

// Lets go of widgets only once no handler running inside them is running any more. deleteLater
// alone is not enough: an event loop turned from inside a click handler (a wait for the desktop,
// say) carries out a deletion asked for there, and would free the button, the handler and the
// values it holds while they still run.
class DeferredRelease {
    struct State {
        int depth = 0;
        QList<QPointer<QObject>> waiting;
    };

public:
    // A handler running, from its creation until it goes. It outlives the DeferredRelease that
    // made it when it must: the owner may go while its handler runs.
    class Dispatch {
    public:
        explicit Dispatch(std::shared_ptr<State> state);
        ~Dispatch();
        Dispatch(const Dispatch&) = delete;
        Dispatch& operator=(const Dispatch&) = delete;

    private:
        std::shared_ptr<State> m_state;
    };

    [[nodiscard]] Dispatch dispatching() { return Dispatch(m_state); }
    bool isDispatching() const { return m_state->depth > 0; }

    // Deletes `object` on the event loop's next turn, or, while a handler runs, on the turn after
    // the last one returned.
    void release(QObject* object);

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
