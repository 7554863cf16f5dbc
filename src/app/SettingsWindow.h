#pragma once

#include <QWidget>

#include <functional>

class KeyableWindow;
class WebSocketManager;

// The one settings window: a borderless 730 × 600 window, built on first use and kept, so that a
// closed settings window comes back with its state.
namespace SettingsWindow {
// Builds the window's content for the connection; `dismiss` closes the window.
using ContentFactory =
    std::function<QWidget*(WebSocketManager& wsManager, std::function<void()> dismiss)>;
void setContentFactory(ContentFactory factory);
// The window once built.
KeyableWindow* window();
} // namespace SettingsWindow

// Brings the settings window forward, building it on first use with `wsManager` (a built window
// keeps the connection it was built with). Nothing happens while no content factory is set.
void openSettingsWindow(WebSocketManager& wsManager);
