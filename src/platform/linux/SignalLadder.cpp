#include "platform/linux/SignalLadder.h"

#include <QSocketNotifier>

SignalLadder::SignalLadder(PidFd process, QList<Step> steps, QObject* parent)
    : QObject(parent), m_process(std::move(process)), m_steps(std::move(steps)) {
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &SignalLadder::runStep);
    if (m_process.isValid()) {
        // A pidfd becomes readable when its process ends.
        m_exitNotifier = new QSocketNotifier(m_process.descriptor(), QSocketNotifier::Read, this);
        m_exitNotifier->setEnabled(false);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, [this] { conclude(true); });
    }
}

void SignalLadder::start() {
    if (m_finished || m_next > 0)
        return;
    if (!m_process.isValid() || m_process.hasExited()) {
        // Reported from the event loop, as every other outcome is.
        QTimer::singleShot(0, this, [this] { conclude(true); });
        return;
    }
    m_exitNotifier->setEnabled(true);
    runStep();
}

void SignalLadder::runStep() {
    if (m_finished)
        return;
    if (m_next >= m_steps.size()) {
        conclude(m_process.hasExited());
        return;
    }
    const Step step = m_steps.at(m_next++);
    m_process.sendSignal(step.signal);
    m_wait.start(step.waitMs);
}

void SignalLadder::finishNow(int timeoutMs) {
    if (m_finished)
        return;
    if (!m_process.hasExited() && !m_steps.isEmpty()) {
        m_process.sendSignal(m_steps.constLast().signal);
        m_process.waitForExit(timeoutMs);
    }
    conclude(m_process.hasExited());
}

void SignalLadder::conclude(bool ended) {
    if (m_finished)
        return;
    m_finished = true;
    m_wait.stop();
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    emit finished(ended);
}
