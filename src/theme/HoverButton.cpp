#include "theme/HoverButton.h"

HoverButton::HoverButton(QWidget* parent) : Hoverable<QAbstractButton>(parent) {
    setFocusPolicy(Qt::NoFocus);
}
