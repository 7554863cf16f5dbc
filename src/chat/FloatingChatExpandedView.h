#pragma once

#include "chat/ChatMessage.h"

#include <QList>
#include <QScrollArea>

class MarkdownMessageView;
class QLabel;
class QVBoxLayout;

// The whole conversation of the expanded chat as a scrolling transcript: each prompt as a bubble
// at the right, each answer rendered at the left, and below them the answer being streamed or
// the agent's shimmering activity. Opening it shows the transcript from its top; from the next
// change of the stream or of the turns on, it follows the live row. It only displays.
class FloatingChatExpandedView : public QScrollArea {
    Q_OBJECT
public:
    explicit FloatingChatExpandedView(QWidget* parent = nullptr);

    void setState(const QList<ChatMessage>& messages, bool isThinking,
                  const QString& streamingResponse, const QString& currentActivity);
    // Cheap path for a growing answer.
    void setStreamingResponse(const QString& text);

    // Whether the live row (activity or streamed answer) is shown.
    bool hasLiveRow() const;
    qsizetype rowCount() const { return m_rows.size(); }
    QLabel* activityLabel() const { return m_activity; }
    MarkdownMessageView* liveAnswer() const { return m_live; }
    // The bubble and answer widgets of each turn, in order (answer absent without one).
    QList<QWidget*> rowWidgets() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLiveRow();
    void rebuildRows();
    void applyLive();
    void applyTheme();
    void scrollToLiveRow();
    void follow();

    struct Row {
        QUuid id;
        std::optional<QString> answer;
        QWidget* bubbleRow = nullptr;
        QWidget* answerRow = nullptr;
    };

    QList<ChatMessage> m_messages;
    bool m_isThinking = false;
    QString m_streamingResponse;
    QString m_currentActivity;
    QList<Row> m_rows;
    // A change since the view came on screen asked for the live row.
    bool m_following = false;

    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    QWidget* m_liveRow;
    QLabel* m_activity;
    MarkdownMessageView* m_live;
};
