#include "server/ServerReadiness.h"

#include "platform/OffThreadCheck.h"
#include "platform/linux/PortOwners.h"

#include <atomic>
#include <memory>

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

QString ServerReadiness::couldNotCheckDescription(quint16 port) {
    return QStringLiteral("Could not check which program listens on port %1").arg(port);
}

std::optional<bool> ServerReadiness::answer(const Question& question) {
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
    return answer(question()).value_or(false);
}

void ServerReadiness::check(QObject* context, const Question& asked, CheckDone done) const {
    // Set by the check's thread before its answer is handed over; a check that has not answered
    // by its deadline could not be made either.
    auto uncertain = std::make_shared<std::atomic<bool>>(true);
    OffThreadCheck::run(
        context, m_checkDeadlineMs,
        [asked, uncertain] {
            const std::optional<bool> ours = answer(asked);
            uncertain->store(!ours.has_value());
            return ours.value_or(false);
        },
        [port = asked.port, uncertain, done = std::move(done)](bool ours) {
            done(ours, ours                ? QString()
                       : uncertain->load() ? couldNotCheckDescription(port)
                                           : notRunningDescription);
        });
}

void ServerReadiness::checkOurServerListening(QObject* context,
                                              std::function<void(bool)> done) const {
    checkOurServerListening(context,
                            [done = std::move(done)](bool ours, const QString&) { done(ours); });
}

void ServerReadiness::checkOurServerListening(QObject* context, CheckDone done) const {
    const quint64 generation = m_generation;
    check(context, question(),
          [this, generation, done = std::move(done)](bool ours, const QString& refusal) {
              // A change of server voids the answer: the port is not known to be ours.
              if (generation != m_generation)
                  done(false, ours ? notRunningDescription : refusal);
              else
                  done(ours, refusal);
          });
}

void ServerReadiness::checkServedBy(QObject* context, qint64 pid, quint16 port,
                                    CheckDone done) const {
    check(context, Question{port, Trust::serverProcess, pid, m_checkObserver}, std::move(done));
}
