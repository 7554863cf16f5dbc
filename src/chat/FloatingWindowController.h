#pragma once

#include "capture/DetectedContent.h"
#include "chat/ChatPanelPlacement.h"
#include "chat/FloatingChatView.h"
#include "models/KeyablePanel.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

class QPropertyAnimation;
class WebSocketManager;

// Owns the floating chat panel: a frameless panel above other windows that opens beside the point
// where the user selected something, then follows the height of its content while its anchored
// edge stays where it was. It shows, hides and replaces the panel (for a conversation from
// history), switches between the compact panel and an expanded full-height one, and publishes
// whether the panel is visible, in front and expanded. Points are in the desktop's y-up screen
// space (ScreenPoints). Construction creates no window. Main thread only.
class FloatingWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(bool isFrontmost READ isFrontmost NOTIFY isFrontmostChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY isExpandedChanged)

public:
    using AnchorRegion = ChatPanelPlacement::AnchorRegion;
    static constexpr qreal windowWidth = ChatPanelPlacement::panelWidth;
    static constexpr qreal windowHeight = ChatPanelPlacement::panelHeight;

    explicit FloatingWindowController(QObject* parent = nullptr);
    ~FloatingWindowController() override;

    bool isVisible() const { return m_isVisible; }
    bool isFrontmost() const { return m_isFrontmost; }
    bool isExpanded() const { return m_isExpanded; }
    // The content handed to the chat; the chat adds each new one to its contexts.
    const std::optional<DetectedContent>& detectedContent() const { return m_detectedContent; }

    // Set by the owner before the first panel is made: each panel's chat takes copies of them.
    // Without a connection, a panel makes its own.
    QPointer<WebSocketManager> wsManager;
    std::function<void()> onToggleHistory;
    std::function<void()> onHistoryRefresh;
    std::function<void()> onNewChat;
    // How long expanding and collapsing take; 0 jumps straight to the new frame.
    int animationMs = 250;

    // Shows the panel beside the point; a content given becomes the chat's detected content (none
    // keeps the current one). A call while shown places the panel again.
    void show(const std::optional<DetectedContent>& content, QPointF at);
    // Hides the panel; it keeps its chat.
    void hide();
    // Replaces the panel with a fresh one at the point, whose chat loads the connection's current
    // conversation.
    void showForHistory(QPointF at);
    // Between the compact panel and one as tall as the screen's work area.
    void toggleExpanded();
    // The chat's measured content height: resizes the panel keeping its anchored edge.
    void updateHeight(qreal height);
    // Takes the panel's current top and bottom as the edges to keep.
    void resetAnchors();
    void updateFrontmost();

    KeyablePanel* chatWindow() const { return m_chatWindow; }
    FloatingChatView* chatView() const { return m_chatView; }
    AnchorRegion activeAnchor() const { return m_activeAnchor; }
    std::optional<qreal> stableTopVisibleY() const { return m_stableTopVisibleY; }
    std::optional<qreal> stableBottomVisibleY() const { return m_stableBottomVisibleY; }
    // The panel's window frame in y-up screen space, as the window reports it (empty without a
    // panel).
    QRectF panelFrame() const;
    // The primary screen's work area in y-up screen space; empty without a screen.
    static QRectF visibleFrame();

signals:
    void isVisibleChanged(bool isVisible);
    void isFrontmostChanged(bool isFrontmost);
    void isExpandedChanged(bool isExpanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createWindow();
    void wireChatView(FloatingChatView* view);
    void setPanelFrame(const QRectF& frame, bool animate);
    void present(const ChatPanelPlacement::Placement& placement);
    void setVisible(bool visible);
    void setDetectedContent(const std::optional<DetectedContent>& content);
    // An expanding or collapsing animation is under way.
    bool isMoving() const;
    // The panel has come on screen: where the window manager put it is where it is from now on.
    void cameOnScreen();

    QPointer<KeyablePanel> m_chatWindow;
    QPointer<FloatingChatView> m_chatView;
    QPointer<QPropertyAnimation> m_animation;
    bool m_isVisible = false;
    bool m_isFrontmost = false;
    bool m_isExpanded = false;
    // Within toggleExpanded(), while the chat switches to its compact layout.
    bool m_collapsing = false;
    // Where the panel is, y-up: the frame last set (an animation's end while one runs), or where
    // the user or the window manager moved it once it was on screen. Until a newly shown panel
    // is on screen, its window reports where the window manager has it on the way there (a
    // reparenting manager's frame not yet placed, at the screen's corner): that is not where the
    // panel is, and nothing is placed from it.
    QRectF m_frame;
    // Shown and exposed since it was last shown.
    bool m_onScreen = false;
    std::optional<qreal> m_stableTopVisibleY;
    std::optional<qreal> m_stableBottomVisibleY;
    AnchorRegion m_activeAnchor = AnchorRegion::center;
    std::optional<DetectedContent> m_detectedContent;
};
