#include "theme/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

#include <memory>

// The resource lives in the static core library; it must be registered explicitly or the linker
// may drop it.
static void registerSymbolResource() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(symbols);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

QSvgRenderer* renderer(const QString& name) {
    registerSymbolResource();
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::shared_ptr<QSvgRenderer> loaded;
        if (QFile::exists(resourcePath(name))) {
            loaded = std::make_shared<QSvgRenderer>(resourcePath(name));
            if (!loaded->isValid())
                loaded.reset();
        }
        it = cache.insert(name, loaded);
    }
    return it->get();
}

} // namespace

bool SymbolIcon::contains(const QString& name) {
    return renderer(name) != nullptr;
}

QPixmap SymbolIcon::pixmap(const QString& name, int size, const QColor& color,
                           qreal devicePixelRatio) {
    const int side = qMax(1, qRound(size * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (QSvgRenderer* svg = renderer(name)) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg->render(&p, QRectF(0, 0, side, side));
        // The SVGs are drawn in black; recolour every covered pixel, keeping its coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

void SymbolIcon::paint(QPainter& painter, const QRectF& rect, const QString& name,
                       const QColor& color) {
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0 || !contains(name))
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, qCeil(side), color, dpr);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(target, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
}

QIcon SymbolIcon::icon(const QString& name, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(pixmap(name, size, color, 1.0));
    result.addPixmap(pixmap(name, size, color, 2.0));
    return result;
}
