#include "server/ServerReadiness.h"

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
}

void ServerReadiness::setServerProcess(qint64 pid) {
    m_trust = pid > 0 ? Trust::serverProcess : Trust::nobody;
    m_serverPid = pid;
}

void ServerReadiness::acceptServersOfThisUser() {
    m_trust = Trust::thisUser;
    m_serverPid = 0;
}

bool ServerReadiness::isOurServerListening() const {
    const auto port = static_cast<quint16>(effectivePort());
    switch (m_trust) {
    case Trust::nobody:
        return false;
    case Trust::serverProcess:
        return PortOwners::ownsLoopbackListener(m_serverPid, port);
    case Trust::thisUser:
        return PortOwners::userOwnsLoopbackListener(port);
    }
    return false;
}
