#include "capture/ScreenshotOverlayView.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
QFont labelFont() {
    QFont font = QFontDatabase::families().contains(QStringLiteral("Selecta-Regular"))
                     ? QFont(QStringLiteral("Selecta-Regular"))
                     : QFont();
    font.setPixelSize(12);
    return font;
}
} // namespace

ScreenshotOverlayView::ScreenshotOverlayView(const QImage& background, QWidget* parent)
    : QWidget(parent), m_background(background) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::BypassWindowManagerHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

QRectF ScreenshotOverlayView::normalizedRect(QPointF a, QPointF b) {
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
                  std::abs(a.y() - b.y()));
}

QString ScreenshotOverlayView::sizeLabel(QRectF rect) {
    return QStringLiteral("%1 × %2")
        .arg(static_cast<qint64>(std::trunc(rect.width())))
        .arg(static_cast<qint64>(std::trunc(rect.height())));
}

std::optional<QRectF> ScreenshotOverlayView::labelBox(QRectF rect, QSizeF textSize,
                                                      qreal viewHeight) {
    const QRectF box(rect.right() - textSize.width() - 8, rect.bottom(), textSize.width() + 8,
                     textSize.height() + 4);
    if (box.bottom() >= viewHeight)
        return std::nullopt;
    return box;
}

void ScreenshotOverlayView::keyPressEvent(QKeyEvent* event) {
    // Every other key is swallowed.
    if (event->key() == Qt::Key_Escape && onCancelled)
        onCancelled();
    event->accept();
}

void ScreenshotOverlayView::mousePressEvent(QMouseEvent* event) {
    m_selectionStart = event->position();
    m_selectionEnd = event->position();
    m_isSelecting = true;
    update();
}

void ScreenshotOverlayView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_isSelecting)
        return;
    m_selectionEnd = event->position();
    update();
}

void ScreenshotOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_isSelecting || !m_selectionStart)
        return;
    m_selectionEnd = event->position();
    m_isSelecting = false;
    if (onRegionSelected)
        onRegionSelected(normalizedRect(*m_selectionStart, *m_selectionEnd));
}

void ScreenshotOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawImage(rect(), m_background);
    if (!m_isSelecting || !m_selectionStart || !m_selectionEnd)
        return;
    const QRectF selection = normalizedRect(*m_selectionStart, *m_selectionEnd);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(selection);
    QPen dashed(QColor(0, 122, 255), 1);
    dashed.setDashPattern({4, 4});
    painter.setPen(dashed);
    painter.drawRect(selection.adjusted(1, 1, -1, -1));

    const QString text = sizeLabel(selection);
    const QFont font = labelFont();
    const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    const std::optional<QRectF> box = labelBox(selection, textSize, height());
    if (!box)
        return;
    QPainterPath path;
    path.addRoundedRect(*box, 3, 3);
    painter.fillPath(path, QColor(0, 0, 0, 178));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box->x() + 4, box->y() + 2, textSize.width(), textSize.height()),
                     Qt::AlignLeft | Qt::AlignTop, text);
}
