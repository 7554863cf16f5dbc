#include "settings/FramedTextEditor.h"

#include "theme/Theme.h"
#include "theme/ThemedTextEdit.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

FramedTextEditor::FramedTextEditor(const QFont& font, QMargins padding, QWidget* parent)
    : RoundedCard(
          [] {
              Look look;
              look.outline = Theme::foreground(0.2);
              look.radius = Theme::radius() * 0.5;
              return look;
          },
          parent) {
    auto* editor = new ThemedTextEdit(font, this);
    editor->setPlaceholderOpacity(0.4);
    m_editor = editor;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->addWidget(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit textEdited(m_editor->toPlainText());
    });
}

void FramedTextEditor::setPlaceholder(const QString& text) {
    m_editor->setPlaceholderText(text);
}

QString FramedTextEditor::text() const {
    return m_editor->toPlainText();
}

void FramedTextEditor::setText(const QString& text) {
    m_settingText = true;
    m_editor->setPlainText(text);
    m_settingText = false;
}
