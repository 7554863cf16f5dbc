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

#include <utility>

namespace {
const QString userMessageHeading = QStringLiteral("\"User Message:\"\n");
const QString userContextHeading = QStringLiteral("\"User Context:\"\n");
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
    m_contexts = sessionContexts;
    m_messages = messages;
    m_activeIndex = activeMessageIndex;
    syncContextChips();
    syncTurnChips();
    syncAttachmentChips(pendingAttachments);
    // A chip that stays under the pointer keeps its tooltip, with the text it stands for now.
    if (m_hoveredContent && m_hoveredChip) {
        const qsizetype context = m_contextChips.indexOf(m_hoveredChip.data());
        const qsizetype turn = m_turnChips.indexOf(m_hoveredChip.data());
        const QString text = context >= 0 ? contextText(context)
                             : turn >= 0  ? m_messages[turn].userPrompt
                                          : QString();
        if ((context >= 0 || turn >= 0) && cleanContextText(text) != *m_hoveredContent)
            handleChipHover(true, text);
    }
    // As tall as its row, so the panel can follow it.
    const int height = m_row->sizeHint().height();
    if (m_scroll->minimumHeight() != height || m_scroll->maximumHeight() != height)
        m_scroll->setFixedHeight(height);
}

QString FloatingChatHeaderView::contextText(qsizetype index) const {
    return m_contexts[index].text.value_or(QStringLiteral("File Content"));
}

// Every context chip looks the same: only their number changes.
void FloatingChatHeaderView::syncContextChips() {
    while (m_contextChips.size() > m_contexts.size())
        retireChip(m_contextChips.takeLast());
    while (m_contextChips.size() < m_contexts.size()) {
        const qsizetype index = m_contextChips.size();
        auto* chip =
            new GlassChip(QString::number(index + 1), QStringLiteral("doc.text.fill"), true, m_row);
        connect(chip, &GlassChip::clicked, this, [this, index] {
            if (index < m_contexts.size())
                copyContextToClipboard(contextText(index));
        });
        chip->onHover = [this, chip, index](bool hovering) {
            hoverChip(chip, hovering, index < m_contexts.size() ? contextText(index) : QString());
        };
        insertChip(chip, int(index));
        m_contextChips.append(chip);
    }
}

// A turn's chip stands for its position: it reads the turn when it is used.
void FloatingChatHeaderView::syncTurnChips() {
    while (m_turnChips.size() > m_messages.size())
        retireChip(m_turnChips.takeLast());
    while (m_turnChips.size() < m_messages.size()) {
        const qsizetype index = m_turnChips.size();
        auto* chip = new GlassChip(QString::number(index + 1), QString(), false, m_row);
        connect(chip, &GlassChip::clicked, this, [this, index] {
            // A copy: choosing the turn changes the list the chip reads.
            if (index < m_messages.size())
                selectMessage(int(index), ChatMessage(m_messages[index]));
        });
        chip->onHover = [this, chip, index](bool hovering) {
            hoverChip(chip, hovering,
                      index < m_messages.size() ? m_messages[index].userPrompt : QString());
        };
        insertChip(chip, int(m_contextChips.size() + index));
        m_turnChips.append(chip);
    }
    const qsizetype active = m_activeIndex.value_or(int(m_messages.size()) - 1);
    for (qsizetype i = 0; i < m_turnChips.size(); ++i)
        m_turnChips[i]->setSelected(i == active);
}

// Thumbnails stand for their attachments: a chip stays with its attachment wherever it moves.
void FloatingChatHeaderView::syncAttachmentChips(const QList<ChatAttachment>& attachments) {
    QList<AttachmentChip*> unused = m_attachmentChips;
    QList<AttachmentChip*> chips;
    chips.reserve(attachments.size());
    for (const ChatAttachment& attachment : attachments) {
        AttachmentChip* chip = nullptr;
        for (qsizetype old = 0; old < m_attachments.size() && !chip; ++old) {
            if (unused[old] && m_attachments[old].id == attachment.id)
                chip = std::exchange(unused[old], nullptr);
        }
        if (!chip) {
            chip = new AttachmentChip(attachment.thumbnail, m_row);
            chip->onRemove = [this, id = attachment.id] {
                if (onRemoveAttachment)
                    onRemoveAttachment(id);
            };
        } else if (chip->image().cacheKey() != attachment.thumbnail.cacheKey()) {
            // A file's picture may have arrived since.
            chip->setImage(attachment.thumbnail);
        }
        chips.append(chip);
    }
    for (AttachmentChip* chip : std::as_const(unused)) {
        if (chip)
            retireChip(chip);
    }
    const int first = int(m_contextChips.size() + m_turnChips.size());
    for (qsizetype i = 0; i < chips.size(); ++i) {
        if (m_rowLayout->itemAt(first + int(i)) &&
            m_rowLayout->itemAt(first + int(i))->widget() == chips[i])
            continue;
        m_rowLayout->removeWidget(chips[i]);
        insertChip(chips[i], first + int(i), Qt::AlignVCenter);
    }
    m_attachments = attachments;
    m_attachmentChips = chips;
}

void FloatingChatHeaderView::insertChip(QWidget* chip, int at, Qt::Alignment alignment) {
    m_rowLayout->insertWidget(at, chip, 0, alignment);
    // Shown now rather than on the next pass of the event loop, so that the row's height counts
    // it.
    chip->show();
}

void FloatingChatHeaderView::retireChip(QWidget* chip) {
    // A chip under the pointer goes; its tooltip goes with it.
    if (chip == m_hoveredChip)
        hoverChip(chip, false, QString());
    m_rowLayout->removeWidget(chip);
    chip->hide();
    // Later: the chip may be the one whose press changed the lists.
    chip->deleteLater();
}

void FloatingChatHeaderView::hoverChip(QWidget* chip, bool hovering, const QString& text) {
    // Only the chip the tooltip belongs to takes it away.
    if (!hovering && m_hoveredChip && m_hoveredChip != chip)
        return;
    m_hoveredChip = hovering ? chip : nullptr;
    handleChipHover(hovering, text);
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
