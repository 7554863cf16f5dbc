#include "chat/DeferredRelease.h"

DeferredRelease::Dispatch::Dispatch(std::shared_ptr<State> state) : m_state(std::move(state)) {
    ++m_state->depth;
}

DeferredRelease::Dispatch::~Dispatch() {
    if (--m_state->depth > 0)
        return;
    const QList<QPointer<QObject>> waiting = std::exchange(m_state->waiting, {});
    for (const QPointer<QObject>& object : waiting) {
        if (object)
            object->deleteLater();
    }
}

void DeferredRelease::release(QObject* object) {
    if (!object)
        return;
    if (isDispatching())
        m_state->waiting.append(object);
    else
        object->deleteLater();
}
