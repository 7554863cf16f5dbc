#pragma once

#include <QAbstractButton>

// The close button of a window that draws its own title bar: a small red circle that shows its
// cross only under the pointer.
class WindowCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit WindowCloseButton(QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override { return QSize(12, 12); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};
