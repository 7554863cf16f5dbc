#include "chat/AttachmentChip.h"

#include "theme/SymbolButton.h"
#include "theme/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int removeSymbol = 14;
constexpr int removeSide = 16;
} // namespace

AttachmentChip::AttachmentChip(const QImage& image, QWidget* parent)
    : Hoverable(parent), m_image(image),
      m_remove(new SymbolButton(QStringLiteral("xmark.circle.fill"), this)) {
    setFixedSize(sizeHint());
    m_remove->setSymbolSize(removeSymbol);
    m_remove->setSquareSize(removeSide);
    m_remove->setHoverHighlight(false);
    m_remove->setColor(Qt::white);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setToolTip(QStringLiteral("Remove"));
    m_remove->move(thumbnailSide + overhang - removeSide, 0);
    m_remove->hide();
    connect(m_remove, &SymbolButton::clicked, this, [this] {
        if (onRemove)
            onRemove();
    });
}

QSize AttachmentChip::sizeHint() const {
    return {thumbnailSide + overhang, thumbnailSide + overhang};
}

void AttachmentChip::setImage(const QImage& image) {
    m_image = image;
    update();
}

void AttachmentChip::hoverChanged(bool hovered) {
    m_remove->setVisible(hovered);
}

void AttachmentChip::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, overhang, thumbnailSide, thumbnailSide);
    const qreal radius = qMin<qreal>(theme.borderRadius(), thumbnailSide / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    if (!m_image.isNull()) {
        // Scaled to fill the square, cut to its centre.
        const QSizeF scaled =
            QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled);
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(target, m_image);
        painter.restore();
    }
    QColor outline = theme.foregroundColor(theme.preset());
    outline.setAlphaF(0.3f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (isHovered()) {
        QColor backing(Qt::black);
        backing.setAlphaF(0.6f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(backing);
        const QRectF button = QRectF(m_remove->geometry());
        const QPointF centre = button.center();
        painter.drawEllipse(centre, removeSymbol / 2.0, removeSymbol / 2.0);
    }
}
