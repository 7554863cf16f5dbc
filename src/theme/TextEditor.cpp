#include "theme/TextEditor.h"

#include "theme/ThemedTextEdit.h"

#include <QHBoxLayout>

TextEditor::TextEditor(const QFont& font, QWidget* parent) : FieldFrame(parent) {
    m_editor = new ThemedTextEdit(font, this);
    row()->addWidget(m_editor, 1);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit textEdited(m_editor->toPlainText());
    });
}

QPlainTextEdit* TextEditor::editor() const {
    return m_editor;
}

QString TextEditor::text() const {
    return m_editor->toPlainText();
}

void TextEditor::setText(const QString& text) {
    m_settingText = true;
    m_editor->setPlainText(text);
    m_settingText = false;
}

void TextEditor::setPlaceholder(const QString& text) {
    m_editor->setPlaceholderText(text);
}

void TextEditor::setPlaceholderOpacity(qreal opacity) {
    m_editor->setPlaceholderOpacity(opacity);
}
