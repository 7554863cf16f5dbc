#pragma once

#include <QString>

#include <functional>
#include <optional>

// Sees to it that every command-approval request gets exactly one answer. At most one request is
// open at a time. A newer request replaces the open one, and a dialog closed without a choice
// ends its request: both are answered as denied (what the dialog's countdown would have answered),
// so the agent never waits for an answer that cannot come any more.
class CommandApprovalTracker {
public:
    // Sends one answer; called once per request.
    std::function<void(const QString& requestId, bool approved)> onAnswer;

    // Opens `requestId`; an earlier request still open is answered denied first.
    void begin(const QString& requestId);
    // The answer of the open request (from its buttons or its countdown). Returns false, and
    // sends nothing, when `requestId` is not open: answered already, or replaced.
    bool answer(const QString& requestId, bool approved);
    // The dialog of `requestId` went away without an answer.
    bool dialogClosed(const QString& requestId) { return answer(requestId, false); }

    const std::optional<QString>& openRequest() const { return m_open; }

private:
    std::optional<QString> m_open;
};
