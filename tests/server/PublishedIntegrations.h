#pragma once

// Gives a connection a list of integrations to publish, for tests that need one shown: the page
// must answer a request of the connection's own, since a page that answers none is dropped. A
// connection that is not up is connected to the fake local server whose port ServerReadiness
// holds, for as long as that takes, and left disconnected again.

#include "server/WebSocketManager.h"
#include "support/Patience.h"

#include <QTest>

inline bool publishIntegrations(WebSocketManager& manager, const QByteArray& firstPage) {
    const bool wasConnected = manager.isConnected();
    if (!wasConnected) {
        manager.connect();
        if (!QTest::qWaitFor([&] { return manager.isConnected(); }, Patience::processMs))
            return false;
    }
    manager.listComposioIntegrations(10, 0);
    manager.handleMessage(firstPage);
    if (!wasConnected)
        manager.disconnect();
    return true;
}
