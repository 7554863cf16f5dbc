#include "settings/integrations/ServerRowIcon.h"

#include "rendering/RemoteImageLoader.h"
#include "theme/Theme.h"

#include <QHashFunctions>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace {
constexpr qreal cornerRadius = 8;

// The first user-perceived character, so that an emoji or accented letter stays whole.
QString firstCharacter(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : QString();
}
} // namespace

ServerRowIcon::ServerRowIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool ServerRowIcon::isImageAddress(const QString& icon) {
    return icon.contains(QLatin1String("://")) && QUrl(icon, QUrl::StrictMode).isValid();
}

qreal ServerRowIcon::hue(const QString& name) {
    // A signed 64-bit hash, its magnitude as an unsigned number (no special case for the most
    // negative value), modulo 360.
    const qint64 hash = qint64(qHash(name, 0));
    const quint64 magnitude = hash < 0 ? quint64(0) - quint64(hash) : quint64(hash);
    return qreal(magnitude % 360) / 360.0;
}

void ServerRowIcon::showIntegration(const QString& icon) {
    if (isImageAddress(icon)) {
        if (m_kind == Kind::image && m_source == icon)
            return;
        m_kind = Kind::image;
        m_source = icon;
        m_image = QImage();
        delete m_request;
        auto* request = new QObject(this);
        m_request = request;
        RemoteImageLoader::shared().load(
            QUrl(icon), request,
            [this, request](const QImage& image) {
                m_image = image;
                update();
                request->deleteLater();
            },
            QSize(side * 2, side * 2), PictureDecoder::Lane::icons);
    } else {
        delete m_request;
        m_kind = Kind::tile;
        m_source.clear();
        m_image = QImage();
        m_text = icon;
    }
    update();
}

void ServerRowIcon::showServer(const QString& name) {
    delete m_request;
    m_kind = Kind::server;
    m_source = name;
    m_image = QImage();
    m_text = firstCharacter(name).toUpper();
    update();
}

void ServerRowIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    switch (m_kind) {
    case Kind::image:
        if (!m_image.isNull()) {
            p.setClipPath(shape);
            p.drawImage(box, m_image);
        }
        return;
    case Kind::tile:
        p.fillPath(shape, Theme::foreground(0.05));
        p.setFont(Theme::fontFor(m_text, 20));
        p.setPen(Theme::foreground());
        p.drawText(box, Qt::AlignCenter, m_text);
        return;
    case Kind::server: {
        const qreal h = hue(m_source);
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, QColor::fromHsvF(float(h), 0.6f, 0.7f));
        gradient.setColorAt(1, QColor::fromHsvF(float(h), 0.7f, 0.5f));
        p.fillPath(shape, gradient);
        p.setFont(Theme::fontFor(m_text, 14, QFont::Bold));
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, m_text);
        return;
    }
    }
}
