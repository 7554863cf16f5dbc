#pragma once

// A floating chat wired to a real connection (ChatPeer): a FloatingWindowController shows the chat
// panel offscreen.

#include "ChatServerSupport.h"

#include "chat/FloatingChatView.h"
#include "chat/FloatingWindowController.h"

#include <memory>

class ChatFixture : public ChatPeer {
public:
    bool start() {
        if (!useOwnSettings() || !startServer())
            return false;
        controller = std::make_unique<FloatingWindowController>();
        controller->wsManager = manager.get();
        controller->onHistoryRefresh = [this] { ++historyRefreshes; };
        controller->onNewChat = [this] {
            ++newChats;
            manager->setCurrentConversationId(std::nullopt);
            manager->setCurrentResponse(QString());
        };
        controller->onToggleHistory = [this] { ++historyToggles; };
        return true;
    }

    // Shows the panel at mid-screen and waits until the connection is up.
    FloatingChatView* open(const std::optional<DetectedContent>& content = std::nullopt) {
        controller->show(content, QPointF(300, 300));
        FloatingChatView* view = controller->chatView();
        recordEvents(view->session());
        return waitForConnection() ? view : nullptr;
    }

    FloatingChatView* view() const { return controller->chatView(); }
    ChatSession* session() const override { return view()->session(); }

    std::unique_ptr<FloatingWindowController> controller;
    int historyToggles = 0;
};
