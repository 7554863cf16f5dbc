#include "settings/FramedTextEditor.h"

#include "settings/SettingsTheme.h"
#include "theme/ThemeManager.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

FramedTextEditor::FramedTextEditor(const QFont& font, QMargins padding, QWidget* parent)
    : RoundedCard(
          [] {
              Look look;
              look.outline = SettingsTheme::foreground(0.2);
              look.radius = SettingsTheme::radius() * 0.5;
              return look;
          },
          parent) {
    m_editor = new QPlainTextEdit(this);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(font);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->document()->setDocumentMargin(0);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setTabChangesFocus(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->addWidget(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit textEdited(m_editor->toPlainText());
    });
    refresh();
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &FramedTextEditor::refresh);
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

void FramedTextEditor::refresh() {
    QPalette p = m_editor->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, SettingsTheme::foreground());
    p.setColor(QPalette::PlaceholderText, SettingsTheme::foreground(0.4));
    p.setColor(QPalette::Highlight, SettingsTheme::accent(0.35));
    p.setColor(QPalette::HighlightedText, SettingsTheme::foreground());
    m_editor->setPalette(p);
    m_editor->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; }"
                       "QScrollBar::handle:vertical { background: rgba(%1,%2,%3,64);"
                       " border-radius: 3px; min-height: 16px; margin: 1px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0; }")
            .arg(SettingsTheme::foreground().red())
            .arg(SettingsTheme::foreground().green())
            .arg(SettingsTheme::foreground().blue()));
    update();
}
