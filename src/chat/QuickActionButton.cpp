#include "chat/QuickActionButton.h"

#include "theme/ThemeManager.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

QuickActionButton::QuickActionButton(const QuickAction& action, QWidget* parent)
    : QAbstractButton(parent), m_action(action) {
    setText(action.title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_hoverAnimation.setDuration(hoverFadeMs);
    m_hoverAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverProgress = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap)
            onTap();
    });
}

QFont QuickActionButton::titleFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QSize QuickActionButton::sizeHint() const {
    const qreal textWidth = QFontMetricsF(titleFont()).horizontalAdvance(m_action.title);
    return {qCeil(textWidth) + 2 * horizontalPadding, height};
}

QSize QuickActionButton::minimumSizeHint() const {
    return sizeHint();
}

void QuickActionButton::setOuterClip(const QPainterPath& path) {
    m_outerClip = path;
    update();
}

void QuickActionButton::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_hoverAnimation.stop();
    m_hoverAnimation.setStartValue(m_hoverProgress);
    m_hoverAnimation.setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation.start();
}

void QuickActionButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void QuickActionButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void QuickActionButton::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    QPainter p(this);
    if (m_hoverProgress > 0) {
        QColor accent = theme.accentColor(theme.preset());
        accent.setAlphaF(accent.alphaF() * static_cast<float>(m_hoverProgress));
        QPainterPath area;
        area.addRect(QRectF(rect()));
        if (!m_outerClip.isEmpty())
            area = area.intersected(m_outerClip);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(area, accent);
    }
    p.setFont(titleFont());
    p.setPen(theme.foregroundColor(theme.preset()));
    const QRect textRect = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_action.title);
}
