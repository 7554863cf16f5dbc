#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QTimer;
class PlainButton;
class ThemedLabel;

// The save line of the General pane's sections: "Saved" (or what went wrong) and the Save
// button, which reads "Saving..." with a spinner for a moment after a press, then shows "Saved"
// for a while.
class SaveIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultSavingMs = 500;
    static constexpr int defaultSavedMs = 2000;

    explicit SaveIndicator(const QString& buttonText, QWidget* parent = nullptr);

    void setTimings(int savingMs, int savedMs);

    // The Save button was pressed and the work done: saving now, then "Saved", or the failure
    // in red instead when `failure` is not empty.
    void begin(const QString& failure = QString());
    // The same in two steps, for work that ends later: saving from start() on, then what
    // finish() reports, once the saving time has passed.
    void start();
    void finish(const QString& failure = QString());

    bool isSaving() const { return m_saving; }
    bool isShowingSuccess() const;
    QString failure() const;
    PlainButton* button() const { return m_button; }

signals:
    void saveRequested();

private:
    QWidget* buildSavedLine();
    PlainButton* buildButton();
    void finishSaving(const QString& failure);

    QString m_text;
    int m_savingMs = defaultSavingMs;
    int m_savedMs = defaultSavedMs;
    bool m_saving = false;
    QElapsedTimer m_savingSince;
    PlainButton* m_button;
    QWidget* m_saved;
    ThemedLabel* m_failure;
};
