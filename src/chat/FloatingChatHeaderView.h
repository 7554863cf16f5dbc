#pragma once

#include "capture/DetectedContent.h"
#include "chat/ChatMessage.h"
#include "models/ChatAttachment.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AttachmentChip;
class GlassChip;
class QHBoxLayout;
class QScrollArea;
class TooltipView;

// The strip at the top of the compact chat: a horizontally scrolling row with a chip for each
// context of the chat, a chip for each turn and a thumbnail for each waiting attachment. Hovering
// a chip shows its text above the row; a context chip copies its text; a turn chip shows that
// turn's answer and copies its prompt; a thumbnail's remove button drops the attachment.
class FloatingChatHeaderView : public QWidget {
    Q_OBJECT
public:
    // Space between the chips and their tooltip.
    static constexpr int tooltipGap = 4;

    explicit FloatingChatHeaderView(QWidget* parent = nullptr);
    ~FloatingChatHeaderView() override;

    void setState(const QList<DetectedContent>& sessionContexts, const QList<ChatMessage>& messages,
                  const QList<ChatAttachment>& pendingAttachments,
                  std::optional<int> activeMessageIndex);

    // A turn's chip picked: the chat shows that turn's answer.
    std::function<void(int)> onSelectTurn;
    // An attachment's remove button.
    std::function<void(const QUuid&)> onRemoveAttachment;

    // The text without the request headings, trimmed: only what follows the first
    // "\"User Message:\"\n", without any "\"User Context:\"\n".
    static QString cleanContextText(const QString& text);
    void copyContextToClipboard(const QString& text);
    void handleChipHover(bool hovering, const QString& text);
    void selectMessage(int index, const ChatMessage& turn);

    // The tooltip's text while one shows.
    std::optional<QString> hoveredContent() const { return m_hoveredContent; }
    QList<GlassChip*> turnChips() const { return m_turnChips; }
    QList<AttachmentChip*> attachmentChips() const { return m_attachmentChips; }
    TooltipView* tooltip() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The chips follow the lists in place: a chip that stays keeps its widget and is restyled
    // only where its look changed, so a change costs what changed, not the length of the chat.
    void syncContextChips();
    void syncTurnChips();
    void syncAttachmentChips(const QList<ChatAttachment>& attachments);
    void insertChip(QWidget* chip, int at, Qt::Alignment alignment = {});
    void retireChip(QWidget* chip);
    void hoverChip(QWidget* chip, bool hovering, const QString& text);
    QString contextText(qsizetype index) const;
    void placeTooltip();

    QList<DetectedContent> m_contexts;
    QList<ChatMessage> m_messages;
    QList<ChatAttachment> m_attachments;
    std::optional<int> m_activeIndex;
    std::optional<QString> m_hoveredContent;

    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QPointer<TooltipView> m_tooltip;
    // The chip whose text the tooltip shows.
    QPointer<QWidget> m_hoveredChip;
    QList<GlassChip*> m_contextChips;
    QList<GlassChip*> m_turnChips;
    QList<AttachmentChip*> m_attachmentChips;
};
