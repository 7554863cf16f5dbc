#pragma once

#include "capture/DetectedContent.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One turn of the floating chat: the user's prompt and its answer, with the server's ids of the
// two stored messages once the answer completes (or when the turn comes from history).
struct ChatMessage {
    QUuid id = QUuid::createUuid();
    std::optional<QString> userMessageId;
    std::optional<QString> assistantMessageId;
    // What the user typed, without the context block of the request text; for a turn rebuilt
    // from history (or a request the chat did not send itself) the stored or sent text.
    QString userPrompt;
    // The chat's contexts as they were when the turn was sent; absent for other turns.
    std::optional<QList<DetectedContent>> context;
    std::optional<QString> aiResponse;
    // True after a like, false after a dislike, absent without feedback.
    std::optional<bool> isLiked;
};
