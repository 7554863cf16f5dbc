#include "chat/FloatingChatInputView.h"

#include "theme/SymbolButton.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

namespace {
constexpr int closeSymbolSize = 14;
} // namespace

FloatingChatInputView::FloatingChatInputView(QWidget* parent)
    : QWidget(parent), m_editor(new QTextEdit(this)), m_close(new SymbolButton("xmark", this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 8);
    row->setSpacing(0);
    buildEditor();
    // The text never runs under the close button.
    row->addWidget(m_editor, 1, Qt::AlignTop);
    row->addSpacing(24 - closeSymbolSize);
    buildCloseButton();
    row->addWidget(m_close, 0, Qt::AlignTop);

    connect(m_editor, &QTextEdit::textChanged, this, [this] {
        fitEditor();
        emit inputTextChanged(inputText());
    });
    connect(m_editor->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &FloatingChatInputView::fitEditor);
    applyTheme();
}

void FloatingChatInputView::buildEditor() {
    m_editor->setAcceptRichText(false);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setLineWrapMode(QTextEdit::WidgetWidth);
    m_editor->setTabChangesFocus(true);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    m_editor->document()->setDocumentMargin(2);
    m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_editor->setFixedHeight(minimumEditorHeight);
    m_editor->setPlaceholderText(QStringLiteral("Anything .."));
}

void FloatingChatInputView::buildCloseButton() {
    m_close->setSymbolSize(closeSymbolSize);
    m_close->setSquareSize(closeSymbolSize + 4);
    m_close->setHoverHighlight(false);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("Close"));
    connect(m_close, &SymbolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
}

QString FloatingChatInputView::inputText() const {
    return m_editor->toPlainText();
}

void FloatingChatInputView::setInputText(const QString& text) {
    if (text == inputText())
        return;
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
}

void FloatingChatInputView::setPlaceholder(const QString& placeholder) {
    m_editor->setPlaceholderText(placeholder);
}

QString FloatingChatInputView::placeholder() const {
    return m_editor->placeholderText();
}

bool FloatingChatInputView::isInputFocused() const {
    return m_editor->hasFocus();
}

void FloatingChatInputView::focusInput() {
    m_editor->setFocus(Qt::OtherFocusReason);
}

void FloatingChatInputView::applyTheme() {
    const ThemeManager& theme = ThemeManager::shared();
    const QColor foreground = theme.foregroundColor(theme.preset());
    m_editor->setFont(ThemeManager::font(14));
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, foreground);
    pal.setColor(QPalette::PlaceholderText, Theme::secondaryText(0.6));
    m_editor->setPalette(pal);
    m_close->setColor(Theme::secondarySymbol(0.5));
    // A tenth of the corner radius keeps the button off the rounded corner.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setContentsMargins(14, 14, 14 + qRound(theme.borderRadius() / 10.0), 8);
    fitEditor();
}

void FloatingChatInputView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QWidget::changeEvent(event);
}

void FloatingChatInputView::fitEditor() {
    const int height = qBound(minimumEditorHeight, qCeil(m_editor->document()->size().height()),
                              maximumEditorHeight);
    if (m_editor->height() != height)
        m_editor->setFixedHeight(height);
}

void FloatingChatInputView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitEditor();
}
