#pragma once

#include "theme/RoundedCard.h"

class QPlainTextEdit;

// A multi-line plain-text editor inside a rounded frame whose fill, outline and radius follow
// the theme. The editor's own background is hidden; the frame draws it.
class FramedTextEditor : public RoundedCard {
    Q_OBJECT
public:
    FramedTextEditor(const QFont& font, QMargins padding, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    void setPlaceholder(const QString& text);
    QString text() const;
    // Replaces the text without announcing it through textEdited.
    void setText(const QString& text);

signals:
    // The user changed the text: each keystroke, paste or deletion.
    void textEdited(const QString& text);

private:
    QPlainTextEdit* m_editor;
    bool m_settingText = false;
};
