#include "settings/integrations/BadgeLabel.h"

#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace {
constexpr qreal dotSide = 6;
constexpr qreal dotGap = 4;
} // namespace

BadgeLabel::BadgeLabel(const QString& text, Look look, QWidget* parent)
    : QWidget(parent), m_text(text), m_look(std::move(look)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BadgeLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void BadgeLabel::setLook(Look look) {
    m_look = std::move(look);
    updateGeometry();
    update();
}

QFont BadgeLabel::font() const {
    return Theme::font(m_look.fontSize, QFont::Medium);
}

QSize BadgeLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal width = metrics.horizontalAdvance(m_text) + 2 * m_look.paddingH;
    if (m_look.dot)
        width += dotSide + dotGap;
    return QSize(qCeil(width), qCeil(metrics.height()) + 2 * m_look.paddingV);
}

void BadgeLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const qreal radius =
        m_look.radius ? qMin(m_look.radius(box.height()), box.height() / 2) : box.height() / 2;
    p.setPen(Qt::NoPen);
    if (m_look.fill)
        p.setBrush(m_look.fill());
    p.drawRoundedRect(box, radius, radius);
    const QColor text = m_look.text ? m_look.text() : palette().color(QPalette::WindowText);
    qreal x = box.left() + m_look.paddingH;
    if (m_look.dot) {
        p.setBrush(text);
        p.drawEllipse(QRectF(x, box.center().y() - dotSide / 2, dotSide, dotSide));
        x += dotSide + dotGap;
    }
    p.setFont(font());
    p.setPen(text);
    p.drawText(QRectF(x, box.top(), box.right() - x, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
