#include "chat/QuickActionButton.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

QuickActionButton::QuickActionButton(const QuickAction& action, QWidget* parent)
    : HoverButton(parent), m_action(action) {
    setText(action.title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The accent background fades in and out.
    setHoverFade(hoverFadeMs);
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

void QuickActionButton::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    QPainter p(this);
    if (hoverProgress() > 0) {
        QColor accent = theme.accentColor(theme.preset());
        accent.setAlphaF(accent.alphaF() * static_cast<float>(hoverProgress()));
        QPainterPath area;
        area.addRect(QRectF(rect()));
        if (!m_outerClip.isEmpty())
            area = area.intersected(m_outerClip);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(area, accent);
    }
    p.setFont(titleFont());
    // The text turns to what reads on the accent as its fill comes in.
    p.setPen(Theme::mixed(theme.foregroundColor(theme.preset()),
                          theme.onAccentColor(theme.preset()), hoverProgress()));
    const QRect textRect = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_action.title);
}
