#include "app/CommandApprovalTracker.h"

void CommandApprovalTracker::begin(const QString& requestId) {
    // The same request sent again keeps its one dialog and its one answer.
    if (m_open == requestId)
        return;
    if (m_open) {
        const QString replaced = *m_open;
        answer(replaced, false);
    }
    m_open = requestId;
}

bool CommandApprovalTracker::answer(const QString& requestId, bool approved) {
    if (m_open != requestId)
        return false;
    // `requestId` may refer to the open request itself, which is cleared here.
    const QString answered = requestId;
    m_open.reset();
    if (onAnswer)
        onAnswer(answered, approved);
    return true;
}
