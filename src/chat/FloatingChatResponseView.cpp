#include "chat/FloatingChatResponseView.h"

#include "rendering/MarkdownMessageView.h"
#include "theme/Shimmer.h"
#include "theme/SymbolButton.h"
#include "theme/SymbolIcon.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThinScrollBar.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int textSize = 12;
constexpr int actionSymbolSize = 11;
const QColor systemRed(0xFF, 0x3B, 0x30);

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}
} // namespace

FloatingChatResponseView::FloatingChatResponseView(QWidget* parent)
    : QScrollArea(parent), m_column(new QWidget), m_activity(new QLabel(m_column)),
      m_errorRow(new QWidget(m_column)), m_errorIcon(new QLabel(m_errorRow)),
      m_errorText(new QLabel(m_errorRow)), m_answerBlock(new QWidget(m_column)),
      m_answer(new MarkdownMessageView(m_answerBlock)), m_actions(new QWidget(m_column)),
      m_spacer(new QWidget(m_column)), m_copy(new SymbolButton(QStringLiteral("doc.on.doc"))),
      m_like(new SymbolButton(QStringLiteral("hand.thumbsup"))),
      m_dislike(new SymbolButton(QStringLiteral("hand.thumbsdown"))) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar comes and goes with the content only, never with the stream: a bar that took its
    // width back when an answer ended would wrap the whole answer again. While an answer streams
    // it keeps its place and shows nothing (see eventFilter()).
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->installEventFilter(this);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildActivity());
    column->addWidget(buildAnswerBlock());
    column->addWidget(buildErrorRow());
    column->addWidget(buildActions());
    m_spacer->setFixedHeight(10);
    column->addWidget(m_spacer);
    column->addStretch(1);

    setWidget(m_column);
    // Taking the widget turned its background on; the answer sits on the card.
    m_column->setAutoFillBackground(false);
    m_column->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (isStreaming())
            followEnd();
    });
    connect(m_answer, &MarkdownMessageView::rendered, this, [this] {
        measure();
        if (isStreaming())
            followEnd();
    });
    applyTheme();
    setFixedHeight(m_contentHeight);
    applyState();
}

QWidget* FloatingChatResponseView::buildActivity() {
    m_activity->setContentsMargins(12, 12, 12, 12);
    m_activity->setWordWrap(true);
    // The server's words, never markup.
    m_activity->setTextFormat(Qt::PlainText);
    Shimmer::apply(m_activity);
    return m_activity;
}

QWidget* FloatingChatResponseView::buildAnswerBlock() {
    auto* answerLayout = new QVBoxLayout(m_answerBlock);
    answerLayout->setContentsMargins(18, 16, 18, 16);
    answerLayout->addWidget(m_answer);
    return m_answerBlock;
}

QWidget* FloatingChatResponseView::buildErrorRow() {
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(12, 12, 12, 12);
    errorLayout->setSpacing(6);
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_errorIcon, 0, Qt::AlignVCenter);
    errorLayout->addWidget(m_errorText, 1);
    return m_errorRow;
}

// Copy, like and dislike, at the trailing end under a finished answer.
QWidget* FloatingChatResponseView::buildActions() {
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 10, 18, 10);
    actions->setSpacing(3);
    actions->addStretch(1);
    for (SymbolButton* button : {m_copy, m_like, m_dislike}) {
        button->setParent(m_actions);
        button->setSymbolSize(actionSymbolSize);
        button->setSquareSize(actionSymbolSize + 9);
        button->setHoverHighlight(false);
        button->setCursor(Qt::PointingHandCursor);
        actions->addWidget(button);
    }
    m_copy->setToolTip(QStringLiteral("Copy to clipboard"));
    m_like->setToolTip(QStringLiteral("Like"));
    m_dislike->setToolTip(QStringLiteral("Dislike"));
    connect(m_copy, &SymbolButton::clicked, this, &FloatingChatResponseView::copyShownText);
    connect(m_like, &SymbolButton::clicked, this, [this] {
        if (onToggleFeedback)
            onToggleFeedback(true);
    });
    connect(m_dislike, &SymbolButton::clicked, this, [this] {
        if (onToggleFeedback)
            onToggleFeedback(false);
    });
    return m_actions;
}

void FloatingChatResponseView::setState(const State& state) {
    const bool streamingChanged = state.streamingResponse != m_state.streamingResponse;
    m_state = state;
    applyState();
    if (streamingChanged && isStreaming())
        followEnd();
}

void FloatingChatResponseView::appendStreamingResponse(const QString& chunk) {
    const bool wasStreaming = isStreaming();
    m_state.streamingResponse += chunk;
    // A stream that starts changes more than the text. One that goes on only grows the answer
    // block, which shows the stream whatever the mode.
    if (wasStreaming != isStreaming())
        applyState();
    else
        m_answer->appendText(chunk);
    if (isStreaming())
        followEnd();
}

void FloatingChatResponseView::setMaxStreamingHeight(int height) {
    if (height == m_maxStreamingHeight)
        return;
    m_maxStreamingHeight = height;
    measure();
}

QString FloatingChatResponseView::shownText() const {
    if (!m_state.streamingResponse.isEmpty())
        return m_state.streamingResponse;
    return m_state.lastCompletedResponse;
}

std::optional<bool> FloatingChatResponseView::feedbackState() const {
    const qsizetype index = m_state.activeMessageIndex.value_or(int(m_state.messages.size()) - 1);
    if (index < 0 || index >= m_state.messages.size())
        return std::nullopt;
    return m_state.messages.at(index).isLiked;
}

void FloatingChatResponseView::copyShownText() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(shownText());
    }
}

void FloatingChatResponseView::applyState() {
    if (m_state.isThinking && m_state.streamingResponse.isEmpty())
        m_mode = Mode::waiting;
    else if (m_state.errorMessage)
        m_mode = Mode::error;
    else
        m_mode = Mode::answer;

    const QString shown = shownText();
    const bool streaming = isStreaming();
    m_activity->setText(m_state.currentActivity);
    m_activity->setVisible(m_mode == Mode::waiting);
    m_errorText->setText(m_state.errorMessage.value_or(QString()));
    m_errorRow->setVisible(m_mode == Mode::error);
    // What arrived before a failure stays readable above the failure.
    const bool showAnswer = m_mode == Mode::answer || (m_mode == Mode::error && !shown.isEmpty());
    m_answer->setText(showAnswer ? shown : QString());
    m_answerBlock->setVisible(showAnswer);
    const bool showActions = m_mode == Mode::answer && !shown.isEmpty() && !streaming;
    m_actions->setVisible(showActions);
    m_spacer->setVisible(m_mode == Mode::answer && !showActions);
    // Hidden while the answer streams: not drawn and not in the pointer's way.
    QScrollBar* bar = verticalScrollBar();
    if (bar->testAttribute(Qt::WA_TransparentForMouseEvents) != streaming) {
        bar->setAttribute(Qt::WA_TransparentForMouseEvents, streaming);
        bar->update();
    }

    const ThemeManager& theme = ThemeManager::shared();
    const QColor foreground = theme.foregroundColor(theme.preset());
    const std::optional<bool> feedback = feedbackState();
    m_like->setSymbol(feedback == true ? QStringLiteral("hand.thumbsup.fill")
                                       : QStringLiteral("hand.thumbsup"));
    m_like->setColor(feedback == true ? foreground : Theme::secondarySymbol(0.6));
    m_dislike->setSymbol(feedback == false ? QStringLiteral("hand.thumbsdown.fill")
                                           : QStringLiteral("hand.thumbsdown"));
    m_dislike->setColor(feedback == false ? foreground : Theme::secondarySymbol(0.6));
    measure();
}

void FloatingChatResponseView::applyTheme() {
    // A style sheet is costly to apply: once per theme, not once per state. The area fills the
    // answer card, whose corners have the theme's radius.
    const ThemeManager& theme = ThemeManager::shared();
    ThinScrollBar::applyInsideCorners(this, theme.borderRadius());
    m_activity->setFont(ThemeManager::font(textSize));
    setTextColor(m_activity, Theme::secondaryText(0.6));
    m_errorText->setFont(ThemeManager::font(textSize));
    setTextColor(m_errorText, systemRed);
    m_errorIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                              textSize, systemRed, devicePixelRatioF()));
    m_copy->setColor(Theme::secondarySymbol(0.6));
    applyState();
}

void FloatingChatResponseView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QScrollArea::changeEvent(event);
}

bool FloatingChatResponseView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar() && event->type() == QEvent::Paint && isStreaming())
        return true;
    if (watched == m_column &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        measure();
    return QScrollArea::eventFilter(watched, event);
}

// The area is as tall as its content until the content passes the limit; then it scrolls.
void FloatingChatResponseView::measure() {
    const QLayout* column = m_column->layout();
    const int width = viewport()->width() > 0 ? viewport()->width() : m_column->width();
    const int content = column->hasHeightForWidth() && width > 0
                            ? column->totalHeightForWidth(width)
                            : column->totalSizeHint().height();
    m_contentHeight = qMax(0, content);
    const int height = qMin(m_maxStreamingHeight, m_contentHeight);
    if (height != this->height())
        setFixedHeight(height);
}

void FloatingChatResponseView::followEnd() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}
