#pragma once

#include "chat/WindowFade.h"
#include "server/WireRecords.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>

class HistoryPanelView;
class KeyablePanel;
class WebSocketManager;

// Owns the conversation-history side panel, docked along the left edge of the main screen. The
// panel is built on the first show() and kept, so that its search survives hiding; showing and
// hiding fade it. The panel takes the keyboard focus when shown, for its search field. Main
// thread only.
class HistoryWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
public:
    static constexpr qreal margin = 16;
    static constexpr qreal widthFraction = 0.3;

    explicit HistoryWindowController(QObject* parent = nullptr);
    ~HistoryWindowController() override;

    // The shared connection; set by the owner before the first show, never owned.
    QPointer<WebSocketManager> wsManager;
    // A conversation picked in the panel; the panel hides right after.
    std::function<void(const Conversation&)> onSelectConversation;
    // "New Chat" pressed in the panel; the panel hides right after.
    std::function<void()> onNewConversation;

    // How long each fade takes.
    int fadeDurationMs = 200;
    // How long the panel waits at most for the list after each showing.
    int loadingTimeoutMs = 3000;

    // Builds the panel on first use, places it on the main screen, gives it the focus and fades
    // it in. Takes over a running fade-out.
    void show();
    // Fades the panel out and then takes it off the screen; isVisible turns false at once.
    void hide();

    bool isVisible() const { return m_isVisible; }

    KeyablePanel* historyWindow() const;
    HistoryPanelView* panelView() const;

    // The panel's frame within the main screen's visible frame: a margin from the left, top and
    // bottom edges, three tenths of its width wide.
    static QRectF panelFrame(const QRectF& visibleFrame);

signals:
    void isVisibleChanged(bool isVisible);

private:
    void createWindow();
    void setVisible(bool visible);

    QPointer<KeyablePanel> m_historyWindow;
    QPointer<HistoryPanelView> m_panelView;
    WindowFade m_fade;
    bool m_isVisible = false;
};
