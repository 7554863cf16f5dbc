#include "settings/FeedbackEntry.h"

QString toString(FeedbackSentiment sentiment) {
    switch (sentiment) {
    case FeedbackSentiment::veryConfused:
        return QStringLiteral("very_confused");
    case FeedbackSentiment::confused:
        return QStringLiteral("confused");
    case FeedbackSentiment::neutral:
        return QStringLiteral("neutral");
    case FeedbackSentiment::happy:
        return QStringLiteral("happy");
    }
    return {};
}

std::optional<FeedbackSentiment> feedbackSentimentFromString(const QString& text) {
    for (const FeedbackSentiment sentiment : allFeedbackSentiments) {
        if (toString(sentiment) == text)
            return sentiment;
    }
    return std::nullopt;
}

QString emoji(FeedbackSentiment sentiment) {
    switch (sentiment) {
    case FeedbackSentiment::veryConfused:
        return QStringLiteral("\U0001F630");
    case FeedbackSentiment::confused:
        return QStringLiteral("\U0001F615");
    case FeedbackSentiment::neutral:
        return QStringLiteral("\U0001F642");
    case FeedbackSentiment::happy:
        return QStringLiteral("\U0001F929");
    }
    return {};
}

QJsonObject FeedbackEntry::toJson() const {
    QJsonObject row;
    if (userId)
        row.insert(QStringLiteral("user_id"), userId->toString(QUuid::WithoutBraces));
    row.insert(QStringLiteral("feedback"), feedback);
    if (sentiment)
        row.insert(QStringLiteral("sentiment"), toString(*sentiment));
    return row;
}
