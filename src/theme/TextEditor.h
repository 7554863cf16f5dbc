#pragma once

#include "theme/FieldFrame.h"

class QPlainTextEdit;
class ThemedTextEdit;

// A multi-line plain-text editor: a frameless themed text edit in a field frame.
class TextEditor : public FieldFrame {
    Q_OBJECT
public:
    explicit TextEditor(const QFont& font, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const;
    QString text() const;
    // Replaces the text without announcing it through textEdited.
    void setText(const QString& text);
    void setPlaceholder(const QString& text);
    // The placeholder's opacity relative to the text colour (0.6 by default).
    void setPlaceholderOpacity(qreal opacity);

signals:
    // The user changed the text: each keystroke, paste or deletion.
    void textEdited(const QString& text);

private:
    ThemedTextEdit* m_editor;
    bool m_settingText = false;
};
