#include "rendering/ClampedText.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace ClampedText {

QStringList lines(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList result;
    if (text.isEmpty() || width <= 0)
        return result;
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (maxLines > 0 && result.size() == maxLines - 1) {
            // The last line takes the rest of the text, elided.
            QString rest = flat.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            result.append(QFontMetricsF(font).elidedText(rest.trimmed(), Qt::ElideRight, width));
            break;
        }
        result.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return result;
}

} // namespace ClampedText
