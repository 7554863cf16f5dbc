#include "theme/Shimmer.h"

#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

Shimmer* Shimmer::apply(QWidget* target) {
    auto* effect = new Shimmer(target);
    target->setGraphicsEffect(effect);
    if (target->isVisible())
        effect->start();
    return effect;
}

Shimmer::Shimmer(QWidget* target) : QGraphicsEffect(target) {
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(endPhase);
    m_animation.setDuration(durationMs);
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setPhase(value.toReal()); });
    target->installEventFilter(this);
}

void Shimmer::setPhase(qreal phase) {
    if (m_phase == phase)
        return;
    m_phase = phase;
    update();
}

bool Shimmer::isRunning() const {
    return m_animation.state() == QAbstractAnimation::Running;
}

void Shimmer::start() {
    if (!isRunning())
        m_animation.start();
}

void Shimmer::stop() {
    m_animation.stop();
    setPhase(0.0);
}

bool Shimmer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show)
        start();
    else if (event->type() == QEvent::Hide)
        stop();
    return QGraphicsEffect::eventFilter(watched, event);
}

QGradientStops Shimmer::gradient() {
    QColor gray(Qt::gray);
    gray.setAlphaF(0.5f);
    QColor white(Qt::white);
    white.setAlphaF(0.8f);
    return {{0.0, gray}, {0.5, white}, {1.0, gray}};
}

QImage Shimmer::composite(const QImage& content, qreal phase) {
    QImage result = content.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    const qreal dpr = content.devicePixelRatio();
    const QSizeF size = QSizeF(content.size()) / dpr;

    QImage band(content.size(), QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(dpr);
    band.fill(Qt::transparent);
    {
        QPainter p(&band);
        const qreal shift = phase * travel;
        QLinearGradient g(shift, 0, shift + size.width(), 0);
        g.setStops(gradient());
        p.fillRect(QRectF(shift, 0, size.width(), size.height()), g);
        // Keep the band only where the content draws.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), result);
    }
    QPainter p(&result);
    p.drawImage(QPointF(0, 0), band);
    return result;
}

void Shimmer::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
    if (source.isNull())
        return;
    const QImage shimmered = composite(source.toImage(), m_phase);
    painter->drawImage(QPointF(offset), shimmered);
}
