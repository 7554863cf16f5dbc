#pragma once

#include <QObject>
#include <QPointF>

#include <optional>

class QWidget;

// Moves a frameless window when the view that fills it is dragged by its background (a left press
// that no control inside took). The window manager takes the move over only once the pointer has
// moved with the button held, and only while the button is still down: a move begun on the press
// itself, or after the button came up, leaves the window following the pointer with no button
// down. Should the button come up before the window manager takes the pointer, the move is
// called off.
class WindowDrag : public QObject {
    Q_OBJECT
public:
    // Watches `background`, and goes with it.
    explicit WindowDrag(QWidget* background);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_background;
    // Where the left button went down on the background, in screen pixels; none while it is up.
    std::optional<QPointF> m_pressedAt;
    // The window manager was asked to move the window and the button has not come up since.
    bool m_moving = false;
};
