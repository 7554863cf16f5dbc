#pragma once

#include <QWidget>

#include <functional>

class QTextEdit;
class SymbolButton;

// The chat's multi-line input: an editor that grows line by line from 24 to 80 pixels and then
// scrolls, a placeholder while it is empty, and a small close button in its top-right corner.
// It handles no keys of its own: the chat view takes the send, new-chat and paste shortcuts.
class FloatingChatInputView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumEditorHeight = 24;
    static constexpr int maximumEditorHeight = 80;

    explicit FloatingChatInputView(QWidget* parent = nullptr);

    QString inputText() const;
    void setInputText(const QString& text);
    void setPlaceholder(const QString& placeholder);
    QString placeholder() const;

    // Whether the editor has the keyboard focus, and giving it the focus.
    bool isInputFocused() const;
    void focusInput();

    QTextEdit* editor() const { return m_editor; }
    SymbolButton* closeButton() const { return m_close; }

    std::function<void()> onClose;

signals:
    void inputTextChanged(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildEditor();
    void buildCloseButton();
    void applyTheme();
    void fitEditor();

    QTextEdit* m_editor;
    SymbolButton* m_close;
};
