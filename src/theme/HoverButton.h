#pragma once

#include "theme/Hoverable.h"

#include <QAbstractButton>

// A plain button (no platform chrome; subclasses draw it) that knows whether the pointer is over
// it and repaints when that changes. It takes no focus from a click.
class HoverButton : public Hoverable<QAbstractButton> {
    Q_OBJECT
public:
    explicit HoverButton(QWidget* parent = nullptr);
};
