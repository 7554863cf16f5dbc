#include "theme/Theme.h"

#include "theme/Contrast.h"
#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"

#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

#include <optional>

namespace Theme {

QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor mixed(const QColor& from, const QColor& to, qreal amount) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * amount));
}

QColor foreground(qreal opacity) {
    const ThemeManager& theme = ThemeManager::shared();
    return faded(theme.foregroundColor(theme.preset()), opacity);
}

QColor background(qreal opacity) {
    const ThemeManager& theme = ThemeManager::shared();
    return faded(theme.backgroundColor(theme.preset()), opacity);
}

QColor accent(qreal opacity) {
    const ThemeManager& theme = ThemeManager::shared();
    return faded(theme.accentColor(theme.preset()), opacity);
}

QColor onAccent(qreal opacity) {
    const ThemeManager& theme = ThemeManager::shared();
    return faded(theme.onAccentColor(theme.preset()), opacity);
}

QColor secondaryText(qreal opacity) {
    return ThemeManager::shared().dimmedForegroundColor(opacity, Contrast::readable);
}

QColor secondaryText(qreal opacity, const QColor& shade) {
    return ThemeManager::shared().dimmedForegroundColor(opacity, Contrast::readable, shade);
}

QColor secondarySymbol(qreal opacity) {
    return ThemeManager::shared().dimmedForegroundColor(opacity, Contrast::discernible);
}

QColor accentSymbol() {
    return ThemeManager::shared().accentSymbolColor();
}

QColor readableShade(const QColor& shade) {
    return ThemeManager::shared().readableShadeColor(shade);
}

QColor onAccentSecondary(qreal opacity) {
    return ThemeManager::shared().dimmedOnAccentColor(opacity);
}

QColor fieldTint(qreal opacity) {
    return faded(ThemeManager::shared().controlTint(), opacity);
}

QColor hairline(qreal opacity) {
    return faded(QColor::fromRgbF(0.25f, 0.25f, 0.25f), opacity);
}

qreal radius() {
    return ThemeManager::shared().borderRadius();
}

qreal controlRadius() {
    return radius() / 1.5;
}

bool isDarkBackground() {
    return background().lightnessF() < 0.5;
}

namespace {

// The desktop's signal colours in their light and dark appearance variants.
QColor signalVariant(Signal which, bool dark) {
    switch (which) {
    case Signal::red:
        return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case Signal::blue:
        return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    case Signal::green:
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x34, 0xC7, 0x59);
    case Signal::orange:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case Signal::purple:
        return dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
    case Signal::gray:
        return dark ? QColor(0x98, 0x98, 0x9D) : QColor(0x8E, 0x8E, 0x93);
    }
    return {};
}

} // namespace

QColor signal(Signal which, qreal opacity) {
    return faded(signalVariant(which, isDarkBackground()), opacity);
}

QColor signalText(Signal which, qreal opacity) {
    if (isDarkBackground())
        return signal(which, opacity);
    switch (which) {
    case Signal::red:
        return faded(QColor(0xD7, 0x00, 0x15), opacity);
    case Signal::green:
        return faded(QColor(0x1F, 0x9D, 0x45), opacity);
    case Signal::orange:
        return faded(QColor(0xC9, 0x34, 0x00), opacity);
    default:
        return signal(which, opacity);
    }
}

QColor red() {
    return signalVariant(Signal::red, false);
}

QColor green() {
    return signalVariant(Signal::green, false);
}

QPalette inputPalette(QPalette palette, qreal placeholderOpacity) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Text,
                         foreground(group == QPalette::Disabled ? 0.5 : 1.0));
        palette.setColor(group, QPalette::PlaceholderText, secondaryText(placeholderOpacity));
        palette.setColor(group, QPalette::Highlight, accent(0.35));
        palette.setColor(group, QPalette::HighlightedText, foreground());
    }
    return palette;
}

QFont font(qreal size, QFont::Weight weight) {
    return ThemeManager::font(size, weight);
}

QFont monospaced(qreal size, QFont::Weight weight) {
    return ThemeManager::font(size, weight, ThemeManager::FontDesign::monospaced);
}

QFont title(qreal size) {
    return ThemeManager::titleFont(size);
}

namespace {

// Debian's colour emoji font (fonts-noto-color-emoji), when it is installed.
const std::optional<QString>& colourEmojiFamily() {
    static const std::optional<QString> family = []() -> std::optional<QString> {
        const QString noto = QStringLiteral("Noto Color Emoji");
        if (QFontDatabase::families().contains(noto, Qt::CaseInsensitive))
            return noto;
        return std::nullopt;
    }();
    return family;
}

} // namespace

QFont emoji(qreal size) {
    QFont text = font(size);
    if (const std::optional<QString>& family = colourEmojiFamily())
        text.setFamilies({*family, text.family()});
    return text;
}

QFont fontFor(const QString& text, qreal size, QFont::Weight weight) {
    if (const std::optional<QString>& family = colourEmojiFamily()) {
        // The font itself, without the fallbacks that QFontMetrics would also ask.
        const QRawFont colour = QRawFont::fromFont(QFont(*family));
        for (const char32_t character : text.toUcs4()) {
            if (character > 0x7F && colour.supportsCharacter(character))
                return emoji(size);
        }
    }
    return font(size, weight);
}

QString withColourEmoji(const QString& text) {
    const std::optional<QString>& family = colourEmojiFamily();
    if (!family)
        return text.toHtmlEscaped();
    const QRawFont colour = QRawFont::fromFont(QFont(*family));
    const QString open = QStringLiteral("<span style=\"font-family:'%1'\">").arg(*family);
    QString html;
    bool inEmoji = false;
    for (const char32_t character : text.toUcs4()) {
        const bool isEmoji = character > 0x7F && colour.supportsCharacter(character);
        if (isEmoji != inEmoji)
            html += isEmoji ? open : QStringLiteral("</span>");
        inEmoji = isEmoji;
        html += QString::fromUcs4(&character, 1).toHtmlEscaped();
    }
    if (inEmoji)
        html += QStringLiteral("</span>");
    // Marked as rich text whatever it holds.
    return QStringLiteral("<html>") + html + QStringLiteral("</html>");
}

QIcon symbol(const QString& name, const QColor& color, int size) {
    static QHash<QString, QIcon> cache;
    const QString key = name + u'|' + color.name(QColor::HexArgb) + u'|' + QString::number(size);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    return *cache.insert(key, SymbolIcon::icon(name, color, size));
}

} // namespace Theme
