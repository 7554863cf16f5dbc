#include "rendering/CodeBlockView.h"

#include "rendering/FittedTextEdit.h"
#include "theme/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int padding = 12;
constexpr qreal cornerRadius = 8;
// The card is black at 0.1 and its header black at 0.2 over it, each as deep as lets the text on
// it still read (lighter on a light preset whose text colour would not).
constexpr qreal cardOpacity = 0.1;
constexpr qreal headerOpacity = 0.2;
QColor cardShade() {
    return Theme::readableShade(QColor::fromRgbF(0, 0, 0, float(cardOpacity)));
}
// The header over the card, as one tint.
QColor barShade() {
    const qreal both = 1 - (1 - cardOpacity) * (1 - headerOpacity);
    return Theme::readableShade(QColor::fromRgbF(0, 0, 0, float(both)));
}
// What the header lays over the card to give the bar's tint.
QColor headerShade() {
    const qreal over = 1 - (1 - barShade().alphaF()) / (1 - cardShade().alphaF());
    return QColor::fromRgbF(0, 0, 0, float(qMax<qreal>(0, over)));
}

// The language and the copy button: secondary text that reads on the header.
QColor headerTextColor() {
    return Theme::secondaryText(0.6, barShade());
}

} // namespace

CodeBlockView::CodeBlockView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buildHeader();
    m_codeView = new FittedTextEdit(this);
    m_codeView->setAcceptRichText(false);
    m_codeView->document()->setDefaultFont(Theme::monospaced(13));
    m_codeView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    m_codeBox = new QVBoxLayout;
    m_codeBox->setContentsMargins(padding, padding, padding, padding);
    m_codeBox->addWidget(m_codeView);
    layout->addLayout(m_codeBox);

    applyTheme();
    setCopied(false);
    setBaseWidth(400);
}

// The language at the leading end, the copy button at the trailing end.
void CodeBlockView::buildHeader() {
    m_header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(padding, 8, padding, 8);
    m_languageLabel = new QLabel(m_header);
    // The language comes with the answer: shown as written, never read as markup.
    m_languageLabel->setTextFormat(Qt::PlainText);
    m_languageLabel->setFont(Theme::font(10, QFont::Bold));
    m_languageLabel->hide();
    m_copyButton = new QToolButton(m_header);
    m_copyButton->setAutoRaise(true);
    m_copyButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copyButton->setFont(Theme::font(10));
    m_copyButton->setIconSize(QSize(10, 10));
    m_copyButton->setCursor(Qt::PointingHandCursor);
    connect(m_copyButton, &QToolButton::clicked, this, &CodeBlockView::copyCode);
    headerLayout->addWidget(m_languageLabel);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_copyButton);
}

void CodeBlockView::applyTheme() {
    const QColor foreground = Theme::foreground();
    QPalette pal = m_languageLabel->palette();
    pal.setColor(QPalette::WindowText, headerTextColor());
    pal.setColor(QPalette::ButtonText, headerTextColor());
    m_languageLabel->setPalette(pal);
    m_copyButton->setPalette(pal);
    QPalette codePal = m_codeView->palette();
    codePal.setColor(QPalette::Text, foreground);
    m_codeView->setPalette(codePal);
    setCopied(m_isCopied);
    update();
}

void CodeBlockView::setCode(const QString& code, const std::optional<QString>& language) {
    if (language != m_language) {
        m_language = language;
        m_languageLabel->setText(language ? language->toUpper() : QString());
        m_languageLabel->setVisible(language.has_value());
    }
    if (code == m_code)
        return;
    // A streaming block grows at its end, in front of the line feed that ends its last line:
    // only what lies between the common start and the common end is rewritten, so the lines
    // before it keep their layout.
    const qsizetype common = qMin(code.size(), m_code.size());
    const qsizetype start =
        std::mismatch(code.cbegin(), code.cbegin() + common, m_code.cbegin()).first - code.cbegin();
    qsizetype end = 0;
    while (end < common - start && code[code.size() - 1 - end] == m_code[m_code.size() - 1 - end])
        ++end;
    QTextCursor cursor(m_codeView->document());
    cursor.beginEditBlock();
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(m_code.size() - end), QTextCursor::KeepAnchor);
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    cursor.insertText(QStringView(code).mid(start, code.size() - start - end).toString());
    const int codeHeight = m_codeView->height();
    m_codeView->endEdit(cursor);
    m_code = code;
    // Text added to a line that still fits leaves the card as it is.
    if (m_codeView->height() != codeHeight)
        codeHeightChanged();
}

// The code view takes the height of its text at once; the card's size follows it at once too,
// not only once its layout runs on the event loop: a streaming block is placed by that size
// right after it changed.
void CodeBlockView::codeHeightChanged() {
    m_codeBox->invalidate();
}

void CodeBlockView::setBaseWidth(int width) {
    m_codeView->setWrapWidth(qMax(1, width - 2 * padding));
    codeHeightChanged();
}

void CodeBlockView::copyCode() {
    QGuiApplication::clipboard()->setText(m_code);
    setCopied(true);
    // Earlier confirmations are not cancelled: the first one's end also ends this one.
    QTimer::singleShot(m_copiedMs, this, [this] { setCopied(false); });
}

void CodeBlockView::setCopied(bool copied) {
    const bool changed = copied != m_isCopied;
    m_isCopied = copied;
    const QColor color = headerTextColor();
    m_copyButton->setText(copied ? tr("Copied") : tr("Copy"));
    m_copyButton->setIcon(Theme::symbol(
        copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), color, 10));
    if (changed)
        emit isCopiedChanged();
}

void CodeBlockView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QWidget::changeEvent(event);
}

void CodeBlockView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(card, cardShade());
    QPainterPath header;
    header.addRect(QRectF(m_header->geometry()));
    painter.fillPath(card.intersected(header), headerShade());
    painter.strokePath(card, QPen(QColor(255, 255, 255, 26), 1));
}
