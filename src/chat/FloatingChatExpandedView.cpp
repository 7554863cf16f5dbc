#include "chat/FloatingChatExpandedView.h"

#include "chat/FloatingChatHeaderView.h"
#include "chat/UserBubbleView.h"
#include "rendering/MarkdownMessageView.h"
#include "theme/Shimmer.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThinScrollBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int inset = 20;
constexpr int bubbleLeadingGap = 40;
constexpr int answerTrailingGap = 20;
} // namespace

FloatingChatExpandedView::FloatingChatExpandedView(QWidget* parent)
    : QScrollArea(parent), m_column(new QWidget), m_columnLayout(new QVBoxLayout(m_column)),
      m_liveRow(new QWidget(m_column)), m_activity(new QLabel(m_liveRow)),
      m_live(new MarkdownMessageView(m_liveRow)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);

    m_columnLayout->setContentsMargins(inset, inset, inset, inset);
    m_columnLayout->setSpacing(inset);

    buildLiveRow();
    m_columnLayout->addWidget(m_liveRow);
    m_columnLayout->addSpacing(inset);
    m_columnLayout->addStretch(1);
    setWidget(m_column);
    // Taking the widget turned its background on; the answer sits on the card.
    m_column->setAutoFillBackground(false);

    // Once a change asked for the live row, it stays in view as the layout and the rendering
    // catch up.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_following)
            scrollToLiveRow();
    });
    connect(m_live, &MarkdownMessageView::rendered, this, [this] {
        if (m_following && !m_streamingResponse.isEmpty())
            scrollToLiveRow();
    });
    applyTheme();
    applyLive();
}

// Under the turns: the agent's activity while a request waits, then the answer as it streams.
void FloatingChatExpandedView::buildLiveRow() {
    auto* live = new QHBoxLayout(m_liveRow);
    live->setContentsMargins(0, 0, answerTrailingGap, 0);
    live->setSpacing(12);
    m_activity->setWordWrap(true);
    // The server's words, never markup.
    m_activity->setTextFormat(Qt::PlainText);
    Shimmer::apply(m_activity);
    live->addWidget(m_activity, 1, Qt::AlignTop);
    live->addWidget(m_live, 1, Qt::AlignTop);
}

void FloatingChatExpandedView::setState(const QList<ChatMessage>& messages, bool isThinking,
                                        const QString& streamingResponse,
                                        const QString& currentActivity) {
    const bool countChanged = messages.size() != m_messages.size();
    m_messages = messages;
    m_isThinking = isThinking;
    m_currentActivity = currentActivity;
    rebuildRows();
    const bool streamChanged = streamingResponse != m_streamingResponse;
    m_streamingResponse = streamingResponse;
    applyLive();
    // Only changes after the view is shown move it: the stream, and the number of turns.
    if (isVisible() && ((streamChanged && !m_streamingResponse.isEmpty()) || countChanged))
        follow();
}

void FloatingChatExpandedView::setStreamingResponse(const QString& text) {
    const bool liveBefore = hasLiveRow();
    const bool streamingBefore = !m_streamingResponse.isEmpty();
    m_streamingResponse = text;
    if (liveBefore != hasLiveRow() || streamingBefore != !text.isEmpty())
        applyLive();
    else
        m_live->setText(text);
    if (isVisible() && !text.isEmpty())
        follow();
}

// Opening shows the transcript from its top; only later changes move it.
void FloatingChatExpandedView::showEvent(QShowEvent* event) {
    m_following = false;
    verticalScrollBar()->setValue(0);
    QScrollArea::showEvent(event);
}

void FloatingChatExpandedView::follow() {
    m_following = true;
    scrollToLiveRow();
}

bool FloatingChatExpandedView::hasLiveRow() const {
    return m_isThinking || !m_streamingResponse.isEmpty();
}

QList<QWidget*> FloatingChatExpandedView::rowWidgets() const {
    QList<QWidget*> widgets;
    for (const Row& row : m_rows) {
        widgets.append(row.bubbleRow);
        if (row.answerRow)
            widgets.append(row.answerRow);
    }
    return widgets;
}

// Rows are rebuilt from the first turn that differs (a new answer, a branch, a loaded
// conversation); the turns above it keep their widgets.
void FloatingChatExpandedView::rebuildRows() {
    qsizetype keep = 0;
    while (keep < m_rows.size() && keep < m_messages.size() &&
           m_rows[keep].id == m_messages[keep].id &&
           m_rows[keep].answer == m_messages[keep].aiResponse)
        ++keep;
    while (m_rows.size() > keep) {
        Row row = m_rows.takeLast();
        delete row.bubbleRow;
        delete row.answerRow;
    }
    for (qsizetype i = keep; i < m_messages.size(); ++i) {
        const ChatMessage& turn = m_messages[i];
        Row row{turn.id, turn.aiResponse, new QWidget(m_column), nullptr};
        auto* bubbleLayout = new QHBoxLayout(row.bubbleRow);
        bubbleLayout->setContentsMargins(bubbleLeadingGap, 0, 0, 0);
        bubbleLayout->addStretch(1);
        bubbleLayout->addWidget(
            new UserBubbleView(FloatingChatHeaderView::cleanContextText(turn.userPrompt)));
        // Turns go above the live row.
        int at = m_columnLayout->indexOf(m_liveRow);
        m_columnLayout->insertWidget(at++, row.bubbleRow);
        if (turn.aiResponse) {
            row.answerRow = new QWidget(m_column);
            auto* answerLayout = new QHBoxLayout(row.answerRow);
            answerLayout->setContentsMargins(4, 0, 4 + answerTrailingGap, 0);
            auto* answer = new MarkdownMessageView;
            answer->setText(*turn.aiResponse);
            answerLayout->addWidget(answer);
            m_columnLayout->insertWidget(at, row.answerRow);
        }
        m_rows.append(row);
    }
}

void FloatingChatExpandedView::applyLive() {
    const bool waiting = m_isThinking && m_streamingResponse.isEmpty();
    m_activity->setText(m_currentActivity);
    m_activity->setVisible(waiting);
    m_live->setText(m_streamingResponse);
    m_live->setVisible(!waiting);
    m_liveRow->setVisible(hasLiveRow());
}

void FloatingChatExpandedView::applyTheme() {
    ThinScrollBar::apply(this);
    m_activity->setFont(ThemeManager::font(12));
    QPalette pal = m_activity->palette();
    pal.setColor(QPalette::WindowText, Theme::secondaryText(0.6));
    m_activity->setPalette(pal);
}

void FloatingChatExpandedView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QScrollArea::changeEvent(event);
}

// Brings the bottom of the live row to the bottom of the visible area; without a live row
// there is nothing to scroll to.
void FloatingChatExpandedView::scrollToLiveRow() {
    if (!hasLiveRow())
        return;
    m_column->layout()->activate();
    const int bottom = m_liveRow->geometry().bottom() + 1;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(qBound(bar->minimum(), bottom - viewport()->height(), bar->maximum()));
}
