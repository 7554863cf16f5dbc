#include "settings/library/LibraryLook.h"

#include "rendering/RenderTheme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedControlFrame.h"

namespace LibraryLook {

QColor text(qreal opacity) {
    const QColor color = RenderTheme::shared().foreground();
    return RenderTheme::withAlpha(color, color.alphaF() * opacity);
}

QColor background(qreal opacity) {
    const QColor color = RenderTheme::shared().background();
    return RenderTheme::withAlpha(color, color.alphaF() * opacity);
}

QColor accent(qreal opacity) {
    const QColor color = RenderTheme::shared().accent();
    return RenderTheme::withAlpha(color, color.alphaF() * opacity);
}

double radius() {
    return ThemeManager::shared().borderRadius();
}

QColor fieldTint(qreal opacity) {
    const QColor tint = ThemeManager::shared().controlTint();
    return RenderTheme::withAlpha(tint, tint.alphaF() * opacity);
}

QColor hairline(qreal opacity) {
    return RenderTheme::withAlpha(ThemedControlFrame::hairlineColor(), opacity);
}

QColor signal(Signal which, qreal opacity) {
    const bool dark = background().lightnessF() < 0.5;
    QColor color;
    switch (which) {
    case Signal::red:
        color = dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
        break;
    case Signal::blue:
        color = dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
        break;
    case Signal::green:
        color = dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xCD, 0x41);
        break;
    case Signal::orange:
        color = dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
        break;
    case Signal::purple:
        color = dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
        break;
    case Signal::gray:
        color = dark ? QColor(0x98, 0x98, 0x9D) : QColor(0x8E, 0x8E, 0x93);
        break;
    }
    return RenderTheme::withAlpha(color, opacity);
}

QPalette inputPalette(QPalette palette, qreal placeholderOpacity) {
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, text());
    palette.setColor(QPalette::PlaceholderText, text(placeholderOpacity));
    palette.setColor(QPalette::Highlight, accent(0.35));
    palette.setColor(QPalette::HighlightedText, text());
    return palette;
}

QFont font(qreal size, QFont::Weight weight) {
    return ThemeManager::font(size, weight);
}

QFont titleFont(qreal size) {
    return ThemeManager::titleFont(size);
}

} // namespace LibraryLook
