#include "theme/WindowDrag.h"

#include "platform/x11/X11SystemMove.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

WindowDrag::WindowDrag(QWidget* background) : QObject(background), m_background(background) {
    background->installEventFilter(this);
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_background)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    // The second press of a quick pair comes as a double click; it starts a drag all the same.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            break;
        // Taken, so that the moves of this press come here too.
        m_pressedAt = press->globalPosition();
        m_moving = false;
        press->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (!m_pressedAt || !(move->buttons() & Qt::LeftButton))
            break;
        if ((move->globalPosition() - *m_pressedAt).manhattanLength() <
            QApplication::startDragDistance())
            return true;
        m_pressedAt.reset();
        // A move that reaches us late may tell of a button that is up by now.
        QWindow* handle = m_background->window()->windowHandle();
        if (handle && X11SystemMove::isLeftButtonDown())
            m_moving = handle->startSystemMove();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        m_pressedAt.reset();
        // The window manager takes the pointer for the move: a release that still reaches us came
        // before it did, and the window manager waits for one in vain.
        if (std::exchange(m_moving, false))
            X11SystemMove::cancel(m_background->window()->windowHandle());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
