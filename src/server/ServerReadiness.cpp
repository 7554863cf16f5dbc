#include "server/ServerReadiness.h"

ServerReadiness& ServerReadiness::shared() {
    static ServerReadiness instance;
    return instance;
}

void ServerReadiness::markServerReady() {
    m_isServerReady = true;
    emit serverDidBecomeReady();
}
