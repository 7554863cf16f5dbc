#pragma once

// A WebSocketManager connected to the fake local server, for the integration settings tests:
// every request a pane sends reaches a real server, which records it and can push replies.

#include "models/SettingsStore.h"
#include "server/FakeLocalServer.h"
#include "server/ServerReadiness.h"
#include "server/WebSocketManager.h"

#include <QTest>

#include <memory>

class LinkFixture {
public:
    static inline const QString userId = QStringLiteral("0E9F1C2A-3B4D-4E5F-8A6B-7C8D9E0F1A2B");

    // Starts the fake server and connects; false when either failed. `replyDeadlineMs`: how long
    // the connection's requests wait for their replies, on a clock the test moves (passDeadline).
    bool start(int replyDeadlineMs = 60000) {
        m_deadlineMs = replyDeadlineMs;
        m_server = std::make_unique<FakeLocalServer>();
        if (!m_server->start())
            return false;
        ServerReadiness::shared().setServerPort(m_server->port());
        WebSocketManager::Options options;
        options.retryIntervalMs = 60000;
        options.pingIntervalMs = 60000;
        options.replyDeadlineMs = replyDeadlineMs;
        options.clock = m_clock;
        options.isAccountReady = [] { return true; };
        options.currentUserId = [] { return std::optional<QString>(userId); };
        options.openUrl = [this](const QUrl& url) { opened.append(url); };
        m_manager = std::make_unique<WebSocketManager>(options);
        m_manager->connect();
        if (!QTest::qWaitFor([&] { return m_manager->isConnected(); }, Patience::processMs))
            return false;
        // The frames every connection sends come first; tests look at what follows.
        return QTest::qWaitFor(
            [&] { return m_server->types().contains(QStringLiteral("update_browser_settings")); },
            Patience::processMs);
    }

    WebSocketManager* manager() const { return m_manager.get(); }
    Clock* clock() const { return m_clock; }
    // Moves the connection's clock past the deadline of the request in flight.
    void passDeadline() const { m_clock->advance(m_deadlineMs); }
    FakeLocalServer& server() const { return *m_server; }

    // The requests of one type received so far.
    QList<QJsonObject> sent(const QString& type) const { return m_server->objects(type); }
    // Waits until `count` requests of `type` have arrived.
    bool waitFor(const QString& type, int count) const {
        return QTest::qWaitFor([&] { return m_server->objects(type).size() >= count; },
                               Patience::processMs);
    }
    // Lets the server answer: the frame reaches the manager through the socket.
    bool push(const QJsonObject& frame, const std::function<bool()>& arrived) const {
        m_server->send(frame);
        return QTest::qWaitFor(arrived, Patience::processMs);
    }

    // Drops the connection for good: requests are no longer sent.
    void disconnect() { m_manager->disconnect(); }
    // Drops the connection from the server's side, as a crash or a restart would, and connects
    // again.
    bool dropConnection() {
        m_server->push(QJsonArray{QJsonObject{{"abort", true}}});
        return QTest::qWaitFor([&] { return !m_manager->isConnected(); }, Patience::processMs);
    }
    bool reconnect() {
        m_manager->connect();
        return QTest::qWaitFor([&] { return m_manager->isConnected(); }, Patience::processMs);
    }

    QList<QUrl> opened;

private:
    std::unique_ptr<Clock> m_ownClock{Clock::manual()};
    Clock* m_clock = m_ownClock.get();
    int m_deadlineMs = 60000;
    std::unique_ptr<FakeLocalServer> m_server;
    std::unique_ptr<WebSocketManager> m_manager;
};
