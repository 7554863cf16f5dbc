#pragma once

#include "chat/ChatMessage.h"

#include <QScrollArea>

#include <functional>
#include <optional>

class MarkdownMessageView;
class QLabel;
class SymbolButton;

// The answer area of the floating chat. It shows one of: the agent's activity with a shimmer
// while a request waits for its first chunk; the failure text in red (under whatever part of the
// answer had arrived); or the answer, streaming or finished, with copy / like / dislike under a
// finished one. It is as tall as its content up to maxStreamingHeight, scrolls beyond, and keeps
// the end of a streaming answer in sight.
class FloatingChatResponseView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int initialContentHeight = 54;

    explicit FloatingChatResponseView(QWidget* parent = nullptr);

    struct State {
        QString streamingResponse;
        QString lastCompletedResponse;
        bool isThinking = false;
        std::optional<QString> errorMessage;
        QString currentActivity;
        std::optional<int> activeMessageIndex;
        QList<ChatMessage> messages;
        // Whether the answer's stream still runs: a stopped answer keeps its text, but no more
        // of it comes.
        bool streamRunning = true;
    };
    void setState(const State& state);
    // Cheap path for a growing answer: `chunk` arrived at the end of the streamed text.
    void appendStreamingResponse(const QString& chunk);
    void setMaxStreamingHeight(int height);

    enum class Mode { waiting, error, answer };
    Mode mode() const { return m_mode; }
    // The text the answer block shows: the stream, else the finished answer.
    QString shownText() const;
    bool isStreaming() const { return !m_state.streamingResponse.isEmpty(); }
    // The feedback of the shown turn: liked, disliked, or none.
    std::optional<bool> feedbackState() const;
    int contentHeight() const { return m_contentHeight; }
    int maxStreamingHeight() const { return m_maxStreamingHeight; }

    MarkdownMessageView* answerView() const { return m_answer; }
    QLabel* activityLabel() const { return m_activity; }
    QLabel* errorLabel() const { return m_errorText; }
    QWidget* actionsRow() const { return m_actions; }
    SymbolButton* copyButton() const { return m_copy; }
    SymbolButton* likeButton() const { return m_like; }
    SymbolButton* dislikeButton() const { return m_dislike; }

    // Puts the shown text on the clipboard as plain text.
    void copyShownText() const;

    std::function<void(bool)> onToggleFeedback;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildActivity();
    QWidget* buildAnswerBlock();
    QWidget* buildErrorRow();
    QWidget* buildActions();
    void applyState();
    void applyTheme();
    void measure();
    void followEnd();

    State m_state;
    Mode m_mode = Mode::answer;
    int m_contentHeight = initialContentHeight;
    int m_maxStreamingHeight = 400;
    QWidget* m_column;
    QLabel* m_activity;
    QWidget* m_errorRow;
    QLabel* m_errorIcon;
    QLabel* m_errorText;
    QWidget* m_answerBlock;
    MarkdownMessageView* m_answer;
    QWidget* m_actions;
    QWidget* m_spacer;
    SymbolButton* m_copy;
    SymbolButton* m_like;
    SymbolButton* m_dislike;
};
