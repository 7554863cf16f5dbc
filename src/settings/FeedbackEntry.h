#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// How the user felt, shown as an emoji and stored as its raw value.
enum class FeedbackSentiment { veryConfused, confused, neutral, happy };

inline const QList<FeedbackSentiment> allFeedbackSentiments{
    FeedbackSentiment::veryConfused, FeedbackSentiment::confused, FeedbackSentiment::neutral,
    FeedbackSentiment::happy};

// "very_confused", "confused", "neutral", "happy".
QString toString(FeedbackSentiment sentiment);
// Exact raw values only.
std::optional<FeedbackSentiment> feedbackSentimentFromString(const QString& text);
QString emoji(FeedbackSentiment sentiment);

// One row of the backend's "feedbacks" table. Absent values are left out of the row.
struct FeedbackEntry {
    std::optional<QUuid> userId;                // "user_id"
    QString feedback;                           // "feedback", exactly as typed
    std::optional<FeedbackSentiment> sentiment; // "sentiment"

    QJsonObject toJson() const;
};
