#pragma once

class QMouseEvent;
class QWidget;

// Windows without a frame move when their background is dragged.
namespace WindowDrag {

// Starts moving the widget's window for a left-button press; returns whether it did.
bool startFromPress(QWidget* widget, QMouseEvent* event);

} // namespace WindowDrag
