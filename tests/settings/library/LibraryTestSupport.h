#pragma once

// What the memories and quick-actions pane tests share: their own settings file, a connection to
// the fake local server, and a host of the size the settings window gives a pane.

#include "models/SettingsStore.h"
#include "server/FakeLocalServer.h"
#include "server/PublishedIntegrations.h"
#include "server/ServerReadiness.h"
#include "server/WebSocketManager.h"
#include "theme/ThemeManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

inline void useTemporarySettings(const QTemporaryDir& dir) {
    SettingsStore::useFile(dir.filePath(QStringLiteral("settings.ini")));
    ThemeManager::shared().reloadFromDefaults();
}

// The fake local server and one connection to it.
class LibraryServer {
public:
    // `replyDeadlineMs`: how long the connection's requests wait for their replies, on a clock
    // the test moves (passDeadline).
    explicit LibraryServer(int replyDeadlineMs = 60000)
        : m_deadlineMs(replyDeadlineMs), m_manager(options(replyDeadlineMs, m_clock)) {}

    static WebSocketManager::Options options(int replyDeadlineMs = 60000, Clock* clock = nullptr) {
        WebSocketManager::Options options;
        options.replyDeadlineMs = replyDeadlineMs;
        options.clock = clock;
        options.retryIntervalMs = 60000;
        options.pingIntervalMs = 60000;
        options.isAccountReady = [] { return true; };
        options.currentUserId = [] { return std::optional<QString>(); };
        options.openUrl = [](const QUrl&) {};
        return options;
    }

    // Starts the fake and connects; true once the frames every connection sends have arrived.
    bool start() {
        if (!m_server.start())
            return false;
        ServerReadiness::shared().setServerPort(m_server.port());
        m_manager.connect();
        if (!QTest::qWaitFor([&] { return m_manager.isConnected(); }, Patience::processMs))
            return false;
        return QTest::qWaitFor(
            [&] { return m_server.types().contains(QStringLiteral("update_browser_settings")); },
            Patience::processMs);
    }

    WebSocketManager& manager() { return m_manager; }
    FakeLocalServer& server() { return m_server; }

    // The frames of one type the fake has received so far.
    QList<QJsonObject> frames(const QString& type) { return m_server.objects(type); }
    bool waitForFrames(const QString& type, qsizetype count) {
        return QTest::qWaitFor([&] { return frames(type).size() >= count; }, Patience::processMs);
    }
    // Sends a message from the server to the connection.
    void reply(const QJsonObject& message) { m_server.send(message); }
    // Answers every later request of a type with the message, or with the messages in order.
    void answer(const QString& type, const QJsonObject& message) {
        answer(type, QJsonArray{message});
    }
    void answer(const QString& type, const QJsonArray& messages) {
        QJsonArray steps;
        for (const QJsonValue message : messages)
            steps.append(QJsonObject{{QStringLiteral("send"), message}});
        m_script.insert(type, steps);
        m_server.setScript(QJsonObject{{QStringLiteral("replies"), m_script}});
    }
    // Leaves every later request of a type unanswered.
    void silence(const QString& type) {
        m_script.insert(type, QJsonArray());
        m_server.setScript(QJsonObject{{QStringLiteral("replies"), m_script}});
    }
    // Drops the connection from the server's side, as a crash or a restart would.
    bool dropConnection() {
        m_server.push(QJsonArray{QJsonObject{{QStringLiteral("abort"), true}}});
        return QTest::qWaitFor([&] { return !m_manager.isConnected(); }, Patience::processMs);
    }
    bool reconnect() {
        m_manager.connect();
        return QTest::qWaitFor([&] { return m_manager.isConnected(); }, Patience::processMs);
    }

    Clock* clock() const { return m_clock; }
    // Moves the connection's clock past the deadline of the request in flight.
    void passDeadline() const { m_clock->advance(m_deadlineMs); }

private:
    std::unique_ptr<Clock> m_ownClock{Clock::manual()};
    Clock* m_clock = m_ownClock.get();
    int m_deadlineMs = 60000;
    FakeLocalServer m_server;
    WebSocketManager m_manager;
    QJsonObject m_script;
};

// Points the tests at their own settings and starts a fake server with a connection to it.
inline bool startServer(const QTemporaryDir& dir, std::unique_ptr<LibraryServer>& server,
                        int replyDeadlineMs = 60000) {
    if (!dir.isValid())
        return false;
    useTemporarySettings(dir);
    server = std::make_unique<LibraryServer>(replyDeadlineMs);
    return server->start();
}

// The content area the settings window gives a pane beside its sidebar (543 × 522), painted with
// the theme's window background as the window would.
class PaneHost : public QWidget {
public:
    static constexpr QSize paneSize{543, 522};

    explicit PaneHost(QWidget* pane) {
        setFixedSize(paneSize);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane);
        QObject::connect(&ThemeManager::shared(), &ThemeManager::changed, this,
                         qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ThemeManager::shared().backgroundView());
    }
};

// Memory and quick-action records as the server sends them.
inline QJsonObject memoryJson(const QString& id, const QString& content,
                              const QString& category = QStringLiteral("general"),
                              qint64 createdAt = 1700000000000) {
    return QJsonObject{{"id", id},        {"content", content},      {"category", category},
                       {"importance", 5}, {"created_at", createdAt}, {"updated_at", createdAt}};
}

inline QJsonObject memoriesList(const QJsonArray& memories) {
    return QJsonObject{
        {"type", "memories_list"}, {"memories", memories}, {"total", memories.size()}};
}

// A message that shows that everything the server sent before it has arrived: the connection's
// custom quick actions become the one action "seen-<number>".
inline QJsonObject seen(int number) {
    return QJsonObject{
        {"type", "quick_actions_list"},
        {"actions",
         QJsonArray{QJsonObject{{"id", QStringLiteral("seen-%1").arg(number)}, {"name", "seen"}}}}};
}

inline QJsonObject quickActionJson(const QString& id, const QString& name,
                                   const QJsonObject& extra = {}) {
    QJsonObject action{{"id", id}, {"name", name}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        action.insert(it.key(), it.value());
    return action;
}

inline QJsonObject integrationJson(const QString& id, const QString& name, bool connected) {
    return QJsonObject{
        {"id", id}, {"name", name}, {"description", "d"}, {"icon", "🔗"}, {"connected", connected}};
}

// A "composio_integrations" frame listing the integrations.
inline QByteArray integrationsFrame(const QJsonArray& integrations) {
    return QJsonDocument(
               QJsonObject{{"type", "composio_integrations"}, {"integrations", integrations}})
        .toJson();
}
