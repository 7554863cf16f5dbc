#pragma once

#include "settings/FeedbackEntry.h"
#include "theme/PlainButton.h"

#include <QList>
#include <QPointer>

#include <optional>

class QHBoxLayout;
class SentimentButton;
class TextEditor;
class ThemedLabel;
struct BackendError;

// "Feedback" in the settings window's title bar: a popover with a text area, four sentiments and
// Send, which stores one row in the backend's "feedbacks" table. After a success the button shows
// "Sent!" for 1.5 s; then the sent text and sentiment are cleared and the popover closes, unless
// the user has meanwhile typed something new or sent again, which is kept.
class FeedbackButton : public PlainButton {
    Q_OBJECT
public:
    static constexpr int defaultResetDelayMs = 1500;

    explicit FeedbackButton(QWidget* parent = nullptr);

    bool isPopoverShown() const;
    void showPopover();
    void hidePopover();
    QWidget* popover() const { return m_popover; }

    QString feedbackText() const;
    std::optional<FeedbackSentiment> selectedSentiment() const { return m_sentiment; }
    void selectSentiment(FeedbackSentiment sentiment);
    bool isSubmitting() const { return m_isSubmitting; }
    bool submitSuccess() const { return m_submitSuccess; }
    QString submitError() const { return m_submitError; }

    TextEditor* textEditor() const { return m_editor; }
    QList<SentimentButton*> sentimentButtons() const { return m_sentiments; }
    PlainButton* sendButton() const { return m_send; }
    ThemedLabel* errorLabel() const { return m_error; }

    // The Send action.
    void send();
    void setResetDelay(int milliseconds) { m_resetDelayMs = milliseconds; }

private:
    void buildPopover();
    TextEditor* buildEditor();
    QHBoxLayout* buildSendRow();

    void submitFeedback();
    void handleFeedbackSuccess(const QString& sentText);
    void handleFeedbackError(const BackendError& error);
    void refresh();
    void togglePopover();

    QWidget* m_popover = nullptr;
    TextEditor* m_editor = nullptr;
    QList<SentimentButton*> m_sentiments;
    PlainButton* m_send = nullptr;
    ThemedLabel* m_error = nullptr;

    std::optional<FeedbackSentiment> m_sentiment;
    bool m_isSubmitting = false;
    bool m_submitSuccess = false;
    QString m_submitError;
    int m_resetDelayMs = defaultResetDelayMs;
    // Each success gets a number; only the latest one's reset runs.
    int m_successCount = 0;
    qint64 m_popoverHiddenAt = 0;
};
