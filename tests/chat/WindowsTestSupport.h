#pragma once

// Shared pieces of the tests of the menu, island, history and approval windows.

#include "server/WebSocketManager.h"

#include "theme/ThemeTestSupport.h"

#include "server/StdoutCapture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// Every test runs on its own settings file with the stored appearance defaults.
inline void useOwnSettings(const QTemporaryDir& dir) {
    useTemporarySettings(dir);
    resetAppearance();
}

// A connection that needs no account: signed in at once, with a fixed user.
inline WebSocketManager::Options offlineOptions() {
    WebSocketManager::Options options;
    options.retryIntervalMs = 100;
    options.pingIntervalMs = 60000;
    options.accountWaitMs = 1000;
    options.accountPollMs = 10;
    options.isAccountReady = [] { return true; };
    options.currentUserId = [] { return std::optional<QString>(QStringLiteral("U1")); };
    options.openUrl = [](const QUrl&) {};
    return options;
}

inline std::unique_ptr<WebSocketManager> offlineManager() {
    return std::make_unique<WebSocketManager>(offlineOptions());
}

// The fade under way on `window`, if any: each fade is an animation of the window's own.
inline QPropertyAnimation* runningFade(QWidget* window) {
    for (QPropertyAnimation* animation : window->findChildren<QPropertyAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running)
            return animation;
    }
    return nullptr;
}

// The pointer entering and leaving a widget, as the window system reports it.
inline void sendEnter(QWidget* widget) {
    const QPointF inside(1, 1);
    QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
}

inline void sendLeave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// The console lines written while `work` runs. The capture ends before the test checks anything,
// so that a failure's own message is not swallowed.
template <typename Work> QString logOf(Work work) {
    StdoutCapture out;
    work();
    return out.text();
}
