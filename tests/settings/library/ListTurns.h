#pragma once

// The memories and integrations pane tests against a local server that answers list requests on
// timers of its own, while the connection keeps one list request of a kind in flight (see
// ReplyQueue).

#include "server/ModelDriver.h"

#include <QJsonObject>

#include <utility>

// Gives the server the behaviour. The fake answers a connection on timers of its own once it has
// had a ping on it, so the connection pings now and first thing on every later connection, ahead
// of what a pane asks for then.
inline void answerOnOwnTimers(FakeLocalServer& server, WebSocketManager& manager,
                              const QJsonObject& behaviour) {
    server.setBehaviour(behaviour);
    const auto ping = [&manager] { manager.sendObject(QJsonObject{{"type", "ping"}}, "ping"); };
    QObject::connect(&manager, &WebSocketManager::isConnectedChanged, &manager,
                     [ping](bool connected) {
                         if (connected)
                             ping();
                     });
    ping();
}

// Waits until the server has sent all it will and no list request is left to go out: a request
// that waited for the one in flight goes out once that one's reply has been handled, which may be
// just after the server looked idle, so settling goes on as long as it let one go out. A request
// still in flight then is one whose reply will never come. False when that did not happen.
inline bool settleLists(FakeLocalServer& server, WebSocketManager& manager) {
    const ReplyQueue& lists = manager.listRequests();
    const auto inFlight = [&] {
        return std::pair(lists.inFlight(ReplyQueue::Kind::integrationsPage),
                         lists.inFlight(ReplyQueue::Kind::memoriesList));
    };
    for (int round = 0; round < 64; ++round) {
        const auto before = inFlight();
        if (!settle(server, manager))
            return false;
        if (inFlight() == before)
            return true;
    }
    return false;
}
