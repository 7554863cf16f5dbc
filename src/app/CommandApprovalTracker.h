#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

// Sees to it that every command-approval request gets exactly one answer and at most one dialog.
// At most one request is open at a time. A newer request replaces the open one, and a dialog
// closed without a choice ends its request: both are answered as denied (what the dialog's
// countdown would have answered), so the agent never waits for an answer that cannot come any
// more. A request sent again while it is open, or after it ended, opens nothing and changes
// nothing.
class CommandApprovalTracker {
public:
    // How many ended requests are remembered, so that one sent again is known.
    static constexpr int rememberedRequests = 256;

    // Sends one answer; called once per request.
    std::function<void(const QString& requestId, bool approved)> onAnswer;

    // Opens `requestId`; an earlier request still open is answered denied first. Returns whether
    // the request needs a dialog of its own: false, and nothing changes, when it is open already
    // or has ended.
    bool begin(const QString& requestId);
    // The answer of the open request (from its buttons or its countdown). Returns false, and
    // sends nothing, when `requestId` is not open: answered already, or replaced.
    bool answer(const QString& requestId, bool approved);
    // The dialog of `requestId` went away without an answer.
    bool dialogClosed(const QString& requestId) { return answer(requestId, false); }

    const std::optional<QString>& openRequest() const { return m_open; }

private:
    void remember(const QString& requestId);
    bool hasEnded(const QString& requestId) const;

    std::optional<QString> m_open;
    // The ended requests by a digest of their ids, which may be of any length; oldest first.
    std::deque<QByteArray> m_endedOrder;
    QSet<QByteArray> m_ended;
};
