#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class FittedTextEdit;
class QLabel;
class QToolButton;
class QVBoxLayout;

// One fenced code block of an answer: a header with the language and a copy button above the
// code in a monospaced font, selectable, on a dark translucent card. A block that is still
// streaming grows in place.
class CodeBlockView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY isCopiedChanged)
public:
    static constexpr int copiedMs = 2000;

    explicit CodeBlockView(QWidget* parent = nullptr);

    void setCode(const QString& code, const std::optional<QString>& language);
    QString code() const { return m_code; }
    std::optional<QString> language() const { return m_language; }

    // The width of the message column; the code wraps inside the card.
    void setBaseWidth(int width);

    bool isCopied() const { return m_isCopied; }
    // Puts the code on the clipboard and confirms it for a while. A second press does not
    // extend the confirmation.
    void copyCode();
    // For tests: how long "Copied" shows.
    void setCopiedDuration(int ms) { m_copiedMs = ms; }

    QLabel* languageLabel() const { return m_languageLabel; }
    QToolButton* copyButton() const { return m_copyButton; }
    FittedTextEdit* codeView() const { return m_codeView; }

signals:
    void isCopiedChanged();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildHeader();
    void setCopied(bool copied);
    void applyTheme();
    void codeHeightChanged();

    QString m_code;
    std::optional<QString> m_language;
    bool m_isCopied = false;
    int m_copiedMs = copiedMs;
    QWidget* m_header = nullptr;
    QLabel* m_languageLabel = nullptr;
    QToolButton* m_copyButton = nullptr;
    FittedTextEdit* m_codeView = nullptr;
    QVBoxLayout* m_codeBox = nullptr;
};
