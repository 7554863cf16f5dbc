#include "settings/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace WindowDrag {

bool startFromPress(QWidget* widget, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return false;
    QWindow* handle = widget->window()->windowHandle();
    if (!handle || !handle->startSystemMove())
        return false;
    event->accept();
    return true;
}

} // namespace WindowDrag
