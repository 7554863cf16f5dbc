#pragma once

#include "capture/DetectedContent.h"

#include <QList>
#include <QString>

#include <optional>

// The texts of the "chat" request that a quick action with a prompt sends: the selected context
// goes in "text", the action's prompt in "systemPrompt", the selected files as attachments.
struct QuickActionPrompt {
    QString text;
    QList<FileAttachmentRequest> files;
    QString systemPrompt;

    // Told to the agent when files were picked without any text.
    static inline const QString filesContext =
        QStringLiteral("[Working with selected Finder files]");
    // Stands in for an empty context.
    static inline const QString emptyContext = QStringLiteral(".");

    static QuickActionPrompt compose(const std::optional<DetectedContent>& content,
                                     const QString& prompt);
};
