#include "settings/TovixLogoView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace {

// A four-pointed spark centred on c, its points r away, its waist w wide.
QPainterPath spark(QPointF c, qreal r, qreal w) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + w * 0.2, c.y() - w * 0.2, c.x() + r, c.y());
    path.quadTo(c.x() + w * 0.2, c.y() + w * 0.2, c.x(), c.y() + r);
    path.quadTo(c.x() - w * 0.2, c.y() + w * 0.2, c.x() - r, c.y());
    path.quadTo(c.x() - w * 0.2, c.y() - w * 0.2, c.x(), c.y() - r);
    path.closeSubpath();
    return path;
}

} // namespace

TovixLogoView::TovixLogoView(int side, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_side(side), m_cornerRadius(cornerRadius) {
    // A small margin leaves room for the hover scale.
    setFixedSize(side + 2 * margin, side + 2 * margin);
}

bool TovixLogoView::desktopIsDark() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QString TovixLogoView::variantName() const {
    return desktopIsDark() ? QStringLiteral("TovixIcon-lg-dark")
                           : QStringLiteral("TovixIcon-lg-white");
}

void TovixLogoView::setGrayscale(qreal amount) {
    m_grayscale = qBound<qreal>(0, amount, 1);
    update();
}

void TovixLogoView::setScale(qreal scale) {
    m_scale = scale;
    update();
}

void TovixLogoView::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, bool dark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(rect, cornerRadius, cornerRadius);

    QLinearGradient ground(rect.topLeft(), rect.bottomRight());
    if (dark) {
        ground.setColorAt(0, QColor(0x2A, 0x2A, 0x30));
        ground.setColorAt(1, QColor(0x12, 0x12, 0x16));
    } else {
        ground.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        ground.setColorAt(1, QColor(0xEC, 0xEC, 0xF2));
    }
    painter.fillPath(tile, ground);

    const qreal s = rect.width();
    QLinearGradient glow(rect.topLeft(), rect.bottomRight());
    glow.setColorAt(0, QColor(0x8B, 0x5C, 0xF6));
    glow.setColorAt(1, QColor(0x22, 0xB8, 0xF0));
    const QPointF centre = rect.center() + QPointF(-s * 0.04, s * 0.04);
    painter.fillPath(spark(centre, s * 0.30, s * 0.30), glow);
    painter.fillPath(spark(rect.topLeft() + QPointF(s * 0.72, s * 0.27), s * 0.10, s * 0.10),
                     dark ? QColor(0xF2, 0xF2, 0xF7) : QColor(0x1C, 0x1C, 0x22));

    painter.setPen(QPen(dark ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 22), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
                            cornerRadius - 0.5);
    painter.restore();
}

void TovixLogoView::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        const QRectF bounds = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
        p.translate(bounds.center());
        p.scale(m_scale, m_scale);
        p.translate(-bounds.center());
        paint(p, bounds, m_cornerRadius, desktopIsDark());
    }
    if (m_grayscale > 0) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = line[x];
                const int grey = qGray(c);
                const auto mix = [&](int channel) {
                    return qRound(channel + (grey - channel) * m_grayscale);
                };
                line[x] = qRgba(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)), qAlpha(c));
            }
        }
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image);
}

void TovixLogoView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}
