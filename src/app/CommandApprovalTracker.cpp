#include "app/CommandApprovalTracker.h"

#include <QCryptographicHash>

namespace {
QByteArray digest(const QString& requestId) {
    return QCryptographicHash::hash(requestId.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

bool CommandApprovalTracker::begin(const QString& requestId) {
    // The same request sent again keeps its one dialog and its one answer.
    if (m_open == requestId || hasEnded(requestId))
        return false;
    if (m_open) {
        const QString replaced = *m_open;
        answer(replaced, false);
    }
    m_open = requestId;
    return true;
}

bool CommandApprovalTracker::answer(const QString& requestId, bool approved) {
    if (m_open != requestId)
        return false;
    // `requestId` may refer to the open request itself, which is cleared here.
    const QString answered = requestId;
    m_open.reset();
    remember(answered);
    if (onAnswer)
        onAnswer(answered, approved);
    return true;
}

void CommandApprovalTracker::remember(const QString& requestId) {
    const QByteArray key = digest(requestId);
    if (m_ended.contains(key))
        return;
    m_ended.insert(key);
    m_endedOrder.push_back(key);
    if (m_endedOrder.size() > size_t(rememberedRequests)) {
        m_ended.remove(m_endedOrder.front());
        m_endedOrder.pop_front();
    }
}

bool CommandApprovalTracker::hasEnded(const QString& requestId) const {
    return !m_ended.isEmpty() && m_ended.contains(digest(requestId));
}
