#include "settings/library/LineClampedLabel.h"

#include "rendering/ClampedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

LineClampedLabel::LineClampedLabel(const QFont& font, std::function<QColor()> color, int maxLines,
                                   QWidget* parent)
    : QWidget(parent), m_font(font), m_color(std::move(color)), m_maxLines(maxLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineClampedLabel::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QStringList LineClampedLabel::visibleLines(qreal width) const {
    return ClampedText::lines(m_text, m_font, width, m_maxLines);
}

int LineClampedLabel::heightForWidth(int width) const {
    const qsizetype lines = qMax<qsizetype>(1, visibleLines(width).size());
    return qCeil(lines * QFontMetricsF(m_font).lineSpacing());
}

QSize LineClampedLabel::sizeHint() const {
    // As wide as the longest line wants, within reason; the layout narrows it as needed.
    const QFontMetricsF metrics(m_font);
    qreal widest = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const int width = qMin(qCeil(widest) + 1, 480);
    return QSize(width, heightForWidth(width));
}

QSize LineClampedLabel::minimumSizeHint() const {
    return QSize(20, qCeil(QFontMetricsF(m_font).lineSpacing()));
}

void LineClampedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color ? m_color() : palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(m_font);
    qreal y = metrics.ascent();
    for (const QString& line : visibleLines(width())) {
        p.drawText(QPointF(0, y), line);
        y += metrics.lineSpacing();
    }
}
