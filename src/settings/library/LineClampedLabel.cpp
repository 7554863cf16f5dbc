#include "settings/library/LineClampedLabel.h"

#include "theme/ThemeManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

LineClampedLabel::LineClampedLabel(const QFont& font, std::function<QColor()> color, int maxLines,
                                   QWidget* parent)
    : QWidget(parent), m_font(font), m_color(std::move(color)), m_maxLines(maxLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void LineClampedLabel::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QStringList LineClampedLabel::visibleLines(qreal width) const {
    if (m_text.isEmpty() || width <= 0)
        return {};
    QString text = m_text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = m_maxLines > 0 && lines.size() == m_maxLines - 1;
        const bool more = line.textStart() + line.textLength() < text.size();
        if (last && more) {
            // The rest of the text, up to its next line break, elided into this line.
            QString rest = text.mid(line.textStart());
            const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
            if (lineBreak >= 0)
                rest = rest.left(lineBreak).trimmed() + QChar(0x2026);
            lines.append(
                QFontMetricsF(m_font).elidedText(rest, Qt::ElideRight, width, Qt::TextSingleLine));
            break;
        }
        QString shown = text.mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace()))
            shown.chop(1);
        lines.append(shown);
    }
    layout.endLayout();
    return lines;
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
