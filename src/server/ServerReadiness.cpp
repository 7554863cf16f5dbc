#include "server/ServerReadiness.h"

#include "platform/OffThreadCheck.h"
#include "platform/linux/PortOwners.h"

ServerReadiness& ServerReadiness::shared() {
    static ServerReadiness instance;
    return instance;
}

void ServerReadiness::markServerReady() {
    m_isServerReady = true;
    emit serverDidBecomeReady();
}

void ServerReadiness::clearServerReady() {
    m_isServerReady = false;
    m_trust = Trust::nobody;
    m_serverPid = 0;
    changed();
}

void ServerReadiness::setServerProcess(qint64 pid) {
    m_trust = pid > 0 ? Trust::serverProcess : Trust::nobody;
    m_serverPid = pid;
    changed();
}

void ServerReadiness::acceptServersOfThisUser() {
    m_trust = Trust::thisUser;
    m_serverPid = 0;
    changed();
}

ServerReadiness::Question ServerReadiness::question() const {
    return Question{static_cast<quint16>(effectivePort()), m_trust, m_serverPid, m_checkObserver};
}

bool ServerReadiness::answer(const Question& question) {
    if (question.observer)
        question.observer();
    switch (question.trust) {
    case Trust::nobody:
        return false;
    case Trust::serverProcess:
        return PortOwners::ownsLoopbackListener(question.serverPid, question.port);
    case Trust::thisUser:
        return PortOwners::userOwnsLoopbackListener(question.port);
    }
    return false;
}

bool ServerReadiness::isOurServerListening() const {
    return answer(question());
}

void ServerReadiness::checkOurServerListening(QObject* context,
                                              std::function<void(bool)> done) const {
    const quint64 generation = m_generation;
    OffThreadCheck::run(
        context, m_checkDeadlineMs, [asked = question()] { return answer(asked); },
        [this, generation, done = std::move(done)](bool ours) {
            done(ours && generation == m_generation);
        });
}

void ServerReadiness::checkServedBy(QObject* context, qint64 pid, quint16 port,
                                    std::function<void(bool)> done) const {
    OffThreadCheck::run(
        context, m_checkDeadlineMs,
        [asked = Question{port, Trust::serverProcess, pid, m_checkObserver}] {
            return answer(asked);
        },
        std::move(done));
}
