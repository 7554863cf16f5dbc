#pragma once

#include "theme/HoverButton.h"

// The close button of a window that draws its own title bar: a small red circle that shows its
// cross only under the pointer.
class WindowCloseButton : public HoverButton {
    Q_OBJECT
public:
    explicit WindowCloseButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(12, 12); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
