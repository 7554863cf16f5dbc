#include "app/QuickActionPrompt.h"

QuickActionPrompt QuickActionPrompt::compose(const std::optional<DetectedContent>& content,
                                             const QString& prompt) {
    QuickActionPrompt result;
    if (content && content->text && !content->text->isEmpty())
        result.text = QStringLiteral("\"User Context:\"\n") + *content->text;
    if (content && result.text.isEmpty() && content->type == DetectedContent::ContentType::files)
        result.text = filesContext;
    if (result.text.isEmpty())
        result.text = emptyContext;
    if (content && content->files)
        result.files = *content->files;
    result.systemPrompt = QStringLiteral("\"User Message:\"\n") + prompt;
    return result;
}
