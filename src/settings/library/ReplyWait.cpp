#include "settings/library/ReplyWait.h"

#include "server/WebSocketManager.h"

ReplyWait::ReplyWait(WebSocketManager* wsManager, QObject* parent)
    : QObject(parent), m_wsManager(wsManager) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { lose(false); });
    if (m_wsManager) {
        connect(m_wsManager, &WebSocketManager::isConnectedChanged, this, [this](bool connected) {
            if (!connected)
                lose(true);
        });
    }
}

void ReplyWait::start() {
    m_waiting = true;
    if (m_wsManager)
        m_deadline.start(m_wsManager->replyDeadlineMs());
}

void ReplyWait::stop() {
    m_waiting = false;
    m_deadline.stop();
}

void ReplyWait::lose(bool dropped) {
    if (!m_waiting)
        return;
    stop();
    if (onLost)
        onLost(dropped);
}
