#include "settings/ThemedLabel.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QFontMetricsF>

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, ColorProvider color,
                         QWidget* parent)
    : QLabel(parent), m_color(std::move(color)), m_text(text) {
    setFont(font);
    setTextFormat(Qt::PlainText);
    showText();
    refresh();
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &ThemedLabel::refresh);
}

ThemedLabel* ThemedLabel::foreground(const QString& text, const QFont& font, qreal opacity,
                                     QWidget* parent) {
    return new ThemedLabel(
        text, font, [opacity] { return Theme::foreground(opacity); }, parent);
}

void ThemedLabel::setColorProvider(ColorProvider color) {
    m_color = std::move(color);
    refresh();
}

QColor ThemedLabel::textColor() const {
    return m_color ? m_color() : Theme::foreground();
}

void ThemedLabel::setTracking(qreal pixels) {
    QFont f = font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, pixels);
    setFont(f);
}

void ThemedLabel::setWrapping(qreal extraLineSpacing) {
    m_extraLineSpacing = extraLineSpacing;
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    showText();
}

void ThemedLabel::setText(const QString& text) {
    m_text = text;
    showText();
}

void ThemedLabel::showText() {
    if (m_extraLineSpacing <= 0) {
        setTextFormat(Qt::PlainText);
        QLabel::setText(m_text);
        return;
    }
    // Rich text only to carry the line height; the text itself is escaped.
    const qreal line = QFontMetricsF(font()).lineSpacing() + m_extraLineSpacing;
    setTextFormat(Qt::RichText);
    QLabel::setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                        .arg(qRound(line))
                        .arg(m_text.toHtmlEscaped()));
}

void ThemedLabel::refresh() {
    QPalette p = palette();
    const QColor color = textColor();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}
