#pragma once

#include "chat/ChatPanelCard.h"
#include "chat/ChatSession.h"

#include <QWidget>

#include <functional>

class Clock;
class FloatingChatExpandedView;
class FloatingChatHeaderView;
class FloatingChatInputView;
class FloatingChatResponseView;
class FloatingChatToolbarView;
class QKeyEvent;
class QMimeData;
class WebSocketManager;

// The floating chat's view: it shows its ChatSession's state and hands the session the user's
// intents. It lays out the header, the answer area and the input with its toolbar (or, expanded,
// the whole transcript and the input), reports its height so the panel follows it, and takes the
// chat's keyboard shortcuts while the input has the focus.
class FloatingChatView : public QWidget {
    Q_OBJECT
public:
    // Over the desktop (a compositor blends the panel) the areas float with this space above them
    // and beside their trailing side.
    static constexpr int topPadding = 15;
    static constexpr int trailingPadding = 8;
    // On an opaque panel they keep this space from each of its edges.
    static constexpr int opaqueMargin = 8;
    static constexpr int areaSpacing = 12;

    // The view makes its own session on `wsManager`, which may be null.
    explicit FloatingChatView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    // Set by the window's owner.
    std::function<void()> onClose;
    std::function<void()> onToggleHistory;
    std::function<void()> onToggleExpanded;

    ChatSession* session() const { return m_session; }

    // Expanded, the transcript takes the place of the header and the answer area.
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_isExpanded; }
    bool isInputFocused() const;

    // Attachments: the toolbar's file picker and Ctrl+V.
    void showAttachPanel();
    // Ctrl+V: reads the clipboard within clipboardTimeoutMs, so that an application that holds it
    // and never answers cannot stall the chat. Its files or its image become attachments;
    // otherwise its text goes into the input, as the field's own paste would put it. Returns true:
    // the key is taken either way.
    bool pasteAttachmentsFromClipboard();
    bool isReadingClipboard() const { return m_readingClipboard; }
    int clipboardTimeoutMs = 1000;
    // The clock clipboardTimeoutMs runs on; the steady clock when null.
    Clock* clipboardClock = nullptr;
    qint64 maxClipboardBytes = qint64(64) << 20;

    // The measured height of everything the panel must show.
    int contentHeight() const { return m_contentHeight; }

    FloatingChatHeaderView* headerView() const { return m_header; }
    FloatingChatResponseView* responseView() const { return m_response; }
    FloatingChatInputView* inputView() const { return m_input; }
    FloatingChatToolbarView* toolbarView() const { return m_toolbar; }
    FloatingChatExpandedView* expandedView() const { return m_expanded; }
    QWidget* headerArea() const { return m_headerArea; }
    ChatPanelCard* responseArea() const { return m_responseCard; }
    ChatPanelCard* inputArea() const { return m_inputCard; }
    ChatPanelCard* expandedArea() const { return m_expandedCard; }

signals:
    void contentHeightChanged(int height);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildColumn();
    void applyMargins();
    void wireHeader();
    void wireResponse();
    void wireInput();
    void wireToolbar();
    void followSession();
    void refresh();
    void showGrowingAnswer(const QString& chunk);
    void reportHeight();
    bool handleKeyDown(QKeyEvent* event);
    void pasteFrom(const QMimeData* data);

    ChatSession* m_session;
    bool m_isExpanded = false;
    int m_contentHeight = 0;
    bool m_readingClipboard = false;

    ChatPanelCard* m_expandedCard;
    FloatingChatExpandedView* m_expanded;
    QWidget* m_headerArea;
    FloatingChatHeaderView* m_header;
    ChatPanelCard* m_responseCard;
    FloatingChatResponseView* m_response;
    ChatPanelCard* m_inputCard;
    FloatingChatInputView* m_input;
    FloatingChatToolbarView* m_toolbar;
};
