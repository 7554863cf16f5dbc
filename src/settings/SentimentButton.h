#pragma once

#include "settings/FeedbackEntry.h"

#include <QAbstractButton>
#include <QVariantAnimation>

// One sentiment of the feedback popover: its emoji, full and a little larger when chosen, half
// transparent otherwise; the change springs.
class SentimentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SentimentButton(FeedbackSentiment sentiment, QWidget* parent = nullptr);

    FeedbackSentiment sentiment() const { return m_sentiment; }
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);
    // 0 at rest, 1 chosen; drives opacity (0.5 → 1) and scale (1 → 1.1).
    qreal emphasis() const { return m_emphasis; }

    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FeedbackSentiment m_sentiment;
    bool m_chosen = false;
    qreal m_emphasis = 0;
    QVariantAnimation m_spring;
};
