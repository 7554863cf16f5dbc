#pragma once

class QWidget;

// The windows that float over other applications without ever taking the keyboard focus from
// them: the quick-actions menu, its overflow popover and the activity island. They stay on top,
// have no frame or shadow, are on every desktop, and are not activated when shown or clicked
// (on X11 Qt also clears their WM_HINTS input flag). Their outside is see-through where a
// compositing manager runs.
namespace OverlayWindow {
enum class Input { clickable, passesThrough };

// Call once on a new top-level widget, before it is first shown.
void configure(QWidget* window, Input input);
} // namespace OverlayWindow
