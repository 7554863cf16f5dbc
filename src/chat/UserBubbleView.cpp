#include "chat/UserBubbleView.h"

#include "theme/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>

namespace {
QFont bubbleFont() {
    return ThemeManager::font(14);
}
constexpr int widestText = 4096;
} // namespace

UserBubbleView::UserBubbleView(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text) {
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect UserBubbleView::textRect(int width) const {
    const QFontMetrics metrics(bubbleFont());
    const int textWidth = qMax(1, width - 2 * horizontalPadding);
    return metrics.boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap, m_text);
}

int UserBubbleView::heightForWidth(int width) const {
    return textRect(width).height() + 2 * verticalPadding;
}

QSize UserBubbleView::sizeHint() const {
    const QRect natural = textRect(widestText + 2 * horizontalPadding);
    return {natural.width() + 2 * horizontalPadding + 1, natural.height() + 2 * verticalPadding};
}

QSize UserBubbleView::minimumSizeHint() const {
    return {2 * horizontalPadding + 20, QFontMetrics(bubbleFont()).height() + 2 * verticalPadding};
}

void UserBubbleView::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.accentColor(theme.preset());
    fill.setAlphaF(0.15f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, fill);
    painter.setFont(bubbleFont());
    painter.setPen(theme.foregroundColor(theme.preset()));
    painter.drawText(
        rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
}
