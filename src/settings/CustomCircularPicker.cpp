#include "settings/CustomCircularPicker.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

CustomCircularPicker::CustomCircularPicker(bool supportsOpacity, QColor borderColor, int size,
                                           QWidget* parent)
    : QWidget(parent), m_supportsOpacity(supportsOpacity), m_borderColor(borderColor) {
    // Room for the shadow below the circle.
    setFixedSize(size + 2, size + 3);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Choose a colour"));
}

void CustomCircularPicker::setSelection(const QColor& color) {
    if (color == m_selection)
        return;
    m_selection = color;
    update();
    if (m_dialog && m_dialog->currentColor() != color) {
        const QSignalBlocker block(m_dialog.data());
        m_dialog->setCurrentColor(color);
    }
    emit selectionChanged(color);
}

void CustomCircularPicker::openColorPanel() {
    if (!m_dialog) {
        m_dialog = new QColorDialog(m_selection, window());
        m_dialog->setOption(QColorDialog::DontUseNativeDialog);
        m_dialog->setOption(QColorDialog::NoButtons);
        m_dialog->setOption(QColorDialog::ShowAlphaChannel, m_supportsOpacity);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialog->setWindowTitle(QStringLiteral("Colours"));
        connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
            QColor picked = color;
            if (!m_supportsOpacity)
                picked.setAlpha(255);
            setSelection(picked);
        });
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void CustomCircularPicker::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void CustomCircularPicker::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF centre(1 + (width() - 2) / 2.0, 1 + (width() - 2) / 2.0);
    const qreal radius = (width() - 2) / 2.0;
    const QPointF offset = event->position() - centre;
    // The circle is the hit shape.
    if (event->button() == Qt::LeftButton &&
        offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius)
        openColorPanel();
    event->accept();
}

void CustomCircularPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = width() - 2;
    const QRectF circle(1, 1, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(circle.translated(0, 1));
    p.setBrush(m_selection);
    p.setPen(QPen(m_borderColor, 1.5));
    p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
}
