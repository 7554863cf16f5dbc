#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class WebSocketManager;

// The wait of one request of the memories panes for its reply. It ends when the reply comes
// (stop), when the connection drops or when the connection's reply deadline passes; in the last
// two cases onLost runs, told whether the connection dropped. After a drop no reply can come; a
// reply that comes after the deadline is still the server's answer.
class ReplyWait : public QObject {
    Q_OBJECT
public:
    explicit ReplyWait(WebSocketManager* wsManager, QObject* parent = nullptr);

    // A request went out: the wait (re)starts.
    void start();
    // Its reply came.
    void stop();

    std::function<void(bool dropped)> onLost;

private:
    void lose(bool dropped);

    QPointer<WebSocketManager> m_wsManager;
    QTimer m_deadline;
    bool m_waiting = false;
};
