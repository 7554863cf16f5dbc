#include "models/HexColor.h"

#include <QTextBoundaryFinder>

#include <QRgba64>

#include <limits>

namespace {

bool isAlphanumeric(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

int hexDigit(char32_t c) {
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// An optional 0x/0X prefix, then the longest run of hex digits; 0 when there is none. Saturates
// instead of wrapping on overflow.
quint64 scanHex(const QList<uint>& chars) {
    qsizetype i = 0;
    if (chars.size() >= 3 && chars[0] == '0' && (chars[1] == 'x' || chars[1] == 'X') &&
        hexDigit(chars[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < chars.size(); ++i) {
        const int d = hexDigit(chars[i]);
        if (d < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::numeric_limits<quint64>::max();
        value = (value << 4) | quint64(d);
    }
    return value;
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// A 16-bit component c stands for c / 65535; times 255 that is c / 257, worked out exactly so that
// a component read from two hex digits gives back the same two digits.
int roundedByte(quint16 component) {
    return (int(component) * 2 + 257) / (2 * 257);
}

int truncatedByte(quint16 component) {
    return int(component) / 257;
}

} // namespace

namespace HexColor {

QColor fromHex(const QString& text) {
    QList<uint> chars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = chars.size();
    while (begin < end && !isAlphanumeric(chars[begin]))
        ++begin;
    while (end > begin && !isAlphanumeric(chars[end - 1]))
        --end;
    chars = chars.mid(begin, end - begin);
    const QString trimmed =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size());

    const quint64 n = scanHex(chars);
    int r = 0, g = 0, b = 0, a = 255;
    switch (graphemeCount(trimmed)) {
    case 8:
        r = int((n >> 24) & 0xFF);
        g = int((n >> 16) & 0xFF);
        b = int((n >> 8) & 0xFF);
        a = int(n & 0xFF);
        break;
    case 6:
        r = int((n >> 16) & 0xFF);
        g = int((n >> 8) & 0xFF);
        b = int(n & 0xFF);
        break;
    default:
        break;
    }
    return QColor(r, g, b, a);
}

QString toHex(const QColor& color, bool includeAlpha) {
    if (!color.isValid())
        return QStringLiteral("#000000");
    const QRgba64 rgb = color.toRgb().rgba64();
    // Red and alpha are rounded to the nearest value, green and blue are cut toward zero.
    const int r = roundedByte(rgb.red());
    const int g = truncatedByte(rgb.green());
    const int b = truncatedByte(rgb.blue());
    if (includeAlpha) {
        return QStringLiteral("#%1%2%3%4")
            .arg(r, 2, 16, QLatin1Char('0'))
            .arg(g, 2, 16, QLatin1Char('0'))
            .arg(b, 2, 16, QLatin1Char('0'))
            .arg(roundedByte(rgb.alpha()), 2, 16, QLatin1Char('0'))
            .toUpper();
    }
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace HexColor
