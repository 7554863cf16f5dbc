#include "chat/FloatingChatHeaderView.h"

#include "chat/AttachmentChip.h"
#include "chat/GlassChip.h"
#include "chat/TooltipView.h"
#include "platform/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
const QString userMessageHeading = QStringLiteral("\"User Message:\"\n");
const QString userContextHeading = QStringLiteral("\"User Context:\"\n");

// Two turn lists show the same chips when their prompts and answers match in order.
bool sameTurns(const QList<ChatMessage>& a, const QList<ChatMessage>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].userPrompt != b[i].userPrompt ||
            a[i].aiResponse != b[i].aiResponse)
            return false;
    }
    return true;
}
} // namespace

FloatingChatHeaderView::FloatingChatHeaderView(QWidget* parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_row(new QWidget),
      m_rowLayout(new QHBoxLayout(m_row)), m_tooltip(new TooltipView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowLayout->setContentsMargins(0, 0, 0, 8);
    m_rowLayout->setSpacing(8);
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    // Taking the widget turned its background on; the chips sit on the panel.
    m_row->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    m_tooltip->hide();
}

FloatingChatHeaderView::~FloatingChatHeaderView() {
    // The tooltip may live on the window (see placeTooltip()), which outlives the header.
    delete m_tooltip.data();
}

TooltipView* FloatingChatHeaderView::tooltip() const {
    return m_tooltip.data();
}

QString FloatingChatHeaderView::cleanContextText(const QString& text) {
    QString cleaned = text;
    const qsizetype message = cleaned.indexOf(userMessageHeading);
    if (message >= 0)
        cleaned = cleaned.mid(message + userMessageHeading.size());
    cleaned.remove(userContextHeading);
    return cleaned.trimmed();
}

void FloatingChatHeaderView::copyContextToClipboard(const QString& text) {
    const QString cleaned = cleanContextText(text);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(cleaned);
    }
    // The text is the user's own: its length only.
    Log::line(QStringLiteral("📋 Copied to clipboard: (%1 characters)").arg(cleaned.size()));
}

void FloatingChatHeaderView::handleChipHover(bool hovering, const QString& text) {
    if (!m_tooltip)
        return;
    if (hovering) {
        m_hoveredContent = cleanContextText(text);
        m_tooltip->setText(*m_hoveredContent);
        placeTooltip();
        m_tooltip->show();
        m_tooltip->raise();
    } else {
        m_hoveredContent.reset();
        m_tooltip->hide();
    }
}

void FloatingChatHeaderView::selectMessage(int index, const ChatMessage& turn) {
    if (onSelectTurn)
        onSelectTurn(index);
    copyContextToClipboard(turn.userPrompt);
}

void FloatingChatHeaderView::setState(const QList<DetectedContent>& sessionContexts,
                                      const QList<ChatMessage>& messages,
                                      const QList<ChatAttachment>& pendingAttachments,
                                      std::optional<int> activeMessageIndex) {
    if (sessionContexts == m_contexts && sameTurns(messages, m_messages) &&
        pendingAttachments == m_attachments && activeMessageIndex == m_activeIndex) {
        m_messages = messages;
        // The same attachments; a file's picture may have arrived since.
        for (qsizetype i = 0; i < m_attachments.size() && i < m_attachmentChips.size(); ++i) {
            if (m_attachments[i].thumbnail.cacheKey() == pendingAttachments[i].thumbnail.cacheKey())
                continue;
            m_attachments[i] = pendingAttachments[i];
            m_attachmentChips[i]->setImage(m_attachments[i].thumbnail);
        }
        return;
    }
    m_contexts = sessionContexts;
    m_messages = messages;
    m_attachments = pendingAttachments;
    m_activeIndex = activeMessageIndex;
    rebuild();
}

void FloatingChatHeaderView::rebuild() {
    // A chip under the pointer may go now; its tooltip goes with it.
    handleChipHover(false, QString());
    for (QWidget* chip : m_row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        chip->deleteLater();
    while (m_rowLayout->count() > 0)
        delete m_rowLayout->takeAt(0);
    m_turnChips.clear();
    m_attachmentChips.clear();

    for (qsizetype i = 0; i < m_contexts.size(); ++i) {
        const QString text = m_contexts[i].text.value_or(QStringLiteral("File Content"));
        auto* chip =
            new GlassChip(QString::number(i + 1), QStringLiteral("doc.text.fill"), true, m_row);
        connect(chip, &GlassChip::clicked, this, [this, text] { copyContextToClipboard(text); });
        chip->onHover = [this, text](bool hovering) { handleChipHover(hovering, text); };
        m_rowLayout->addWidget(chip);
    }
    const int active = m_activeIndex.value_or(int(m_messages.size()) - 1);
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        const ChatMessage turn = m_messages[i];
        auto* chip = new GlassChip(QString::number(i + 1), QString(), i == active, m_row);
        const int index = int(i);
        connect(chip, &GlassChip::clicked, this,
                [this, index, turn] { selectMessage(index, turn); });
        chip->onHover = [this, prompt = turn.userPrompt](bool hovering) {
            handleChipHover(hovering, prompt);
        };
        m_rowLayout->addWidget(chip);
        m_turnChips.append(chip);
    }
    for (const ChatAttachment& attachment : std::as_const(m_attachments)) {
        auto* chip = new AttachmentChip(attachment.thumbnail, m_row);
        chip->onRemove = [this, id = attachment.id] {
            if (onRemoveAttachment)
                onRemoveAttachment(id);
        };
        m_rowLayout->addWidget(chip, 0, Qt::AlignVCenter);
        m_attachmentChips.append(chip);
    }
    m_rowLayout->addStretch(1);
    // Shown now rather than on the next pass of the event loop, so that the row's height counts
    // them.
    for (QWidget* chip : m_row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        chip->setVisible(m_rowLayout->indexOf(chip) >= 0);
    // As tall as its row, so the panel can follow it.
    m_scroll->setFixedHeight(m_row->sizeHint().height());
}

void FloatingChatHeaderView::placeTooltip() {
    // On the window rather than in the strip, so that the strip needs no empty band above the
    // chips for it: a band that shows as a blank slab where there is no compositor.
    QWidget* host = window();
    if (m_tooltip->parentWidget() != host) {
        m_tooltip->setParent(host);
        m_tooltip->setVisible(m_hoveredContent.has_value());
    }
    m_tooltip->resize(m_tooltip->sizeHint());
    const QRect row(m_scroll->mapTo(host, QPoint(0, 0)), m_scroll->size());
    const int x = qBound(0, row.left() + 12, qMax(0, host->width() - m_tooltip->width()));
    // Above the chips where the window has room, otherwise over the answer below them.
    int y = row.top() - tooltipGap - m_tooltip->height();
    if (y < 0)
        y = row.bottom() + tooltipGap;
    m_tooltip->move(x, y);
}

void FloatingChatHeaderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_tooltip && m_tooltip->isVisible())
        placeTooltip();
}
