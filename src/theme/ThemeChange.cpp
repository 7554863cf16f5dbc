#include "theme/ThemeChange.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace ThemeChange {

void deliverToAllWidgets() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // A view may rebuild (and delete) its children while it re-applies its look.
    QList<QPointer<QWidget>> widgets;
    for (QWidget* widget : QApplication::allWidgets())
        widgets.append(widget);
    for (const QPointer<QWidget>& widget : std::as_const(widgets)) {
        if (!widget)
            continue;
        QEvent event(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &event);
    }
}

} // namespace ThemeChange
