#include "chat/TooltipView.h"

#include "chat/GlassChip.h"
#include "rendering/ClampedText.h"
#include "theme/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 8;
constexpr int maximumLines = 2;

QFont tooltipFont() {
    return ThemeManager::font(11, QFont::Medium);
}
} // namespace

TooltipView::TooltipView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TooltipView::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    adjustSize();
    update();
}

QStringList TooltipView::lines() const {
    QStringList result = ClampedText::lines(m_text, tooltipFont(),
                                            maximumWidth - 2 * horizontalPadding, maximumLines);
    if (result.isEmpty())
        result.append(QString());
    return result;
}

QSize TooltipView::sizeHint() const {
    const QFontMetrics metrics(tooltipFont());
    int width = 0;
    const QStringList shown = lines();
    for (const QString& line : shown)
        width = qMax(width, metrics.horizontalAdvance(line));
    return {qMin(maximumWidth, width + 2 * horizontalPadding),
            int(shown.size()) * metrics.lineSpacing() + 2 * verticalPadding};
}

void TooltipView::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    QPainter painter(this);
    GlassChip::paintBackground(painter, QRectF(rect()));
    const QColor foreground = theme.foregroundColor(theme.preset());
    painter.setFont(tooltipFont());
    painter.setPen(foreground);
    const QFontMetrics metrics(tooltipFont());
    int y = verticalPadding;
    for (const QString& line : lines()) {
        painter.drawText(
            QRect(horizontalPadding, y, width() - 2 * horizontalPadding, metrics.lineSpacing()),
            Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}
