#include "theme/ThemedLabel.h"

#include "theme/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, ColorProvider color,
                         QWidget* parent)
    : QLabel(parent), m_color(std::move(color)), m_text(text) {
    setFont(font);
    // Inside a button a label would take the button's text role: keep the colour set here.
    setForegroundRole(QPalette::WindowText);
    showText();
    applyTheme();
}

ThemedLabel* ThemedLabel::foreground(const QString& text, const QFont& font, qreal opacity,
                                     QWidget* parent) {
    return new ThemedLabel(
        text, font, [opacity] { return Theme::foreground(opacity); }, parent);
}

ThemedLabel* ThemedLabel::compact(const QString& text, const QFont& font, ColorProvider color,
                                  QWidget* parent) {
    auto* label = new ThemedLabel(text, font, std::move(color), parent);
    label->m_compact = true;
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return label;
}

void ThemedLabel::setColorProvider(ColorProvider color) {
    m_color = std::move(color);
    applyTheme();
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
    m_wrapping = true;
    m_extraLineSpacing = extraLineSpacing;
    setWordWrap(true);
    if (m_compact) {
        const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
        setAlignment((horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignTop);
    } else {
        // Room for as many lines as the width needs. A new policy drops the height-for-width
        // flag that word wrap set, and QLabel sets it again only when its text changes: without
        // it the layouts would size the text by its width-less hint until the next theme change.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    showText();
    updateGeometry();
}

void ThemedLabel::setElided(bool elided) {
    m_elided = elided;
    setWordWrap(false);
    updateGeometry();
    update();
}

void ThemedLabel::setRichText(bool rich) {
    m_rich = rich;
    setOpenExternalLinks(rich);
    setTextInteractionFlags(rich ? Qt::TextBrowserInteraction : Qt::NoTextInteraction);
    showText();
}

void ThemedLabel::setText(const QString& text) {
    m_text = text;
    showText();
}

void ThemedLabel::showText() {
    // Markup of our own gets its links' colour from the theme (a label's rich text does not take
    // it from the palette); plain text is escaped wherever rich text carries the line height.
    QString shown = m_rich ? QStringLiteral("<style>a { color: %1; }</style>")
                                     .arg(Theme::accent().name(QColor::HexRgb)) +
                                 m_text
                           : m_text;
    if (m_extraLineSpacing > 0) {
        const qreal line = QFontMetricsF(font()).lineSpacing() + m_extraLineSpacing;
        shown = QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                    .arg(qRound(line))
                    .arg(m_rich ? shown : shown.toHtmlEscaped());
    }
    setTextFormat(m_rich || m_extraLineSpacing > 0 ? Qt::RichText : Qt::PlainText);
    QLabel::setText(shown);
}

bool ThemedLabel::fitsItsWidth() const {
    return m_compact && m_wrapping;
}

QSize ThemedLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    if (!fitsItsWidth() || width() <= 0)
        return hint;
    return QSize(hint.width(), heightForWidth(width()));
}

// A compact wrapped text reports the height its current width needs as both its wish and its
// minimum, instead of leaving the layouts to ask for heights at widths it will never get.
bool ThemedLabel::hasHeightForWidth() const {
    return fitsItsWidth() ? false : QLabel::hasHeightForWidth();
}

QSize ThemedLabel::minimumSizeHint() const {
    if (fitsItsWidth())
        return QSize(QLabel::minimumSizeHint().width(), sizeHint().height());
    if (!m_elided)
        return QLabel::minimumSizeHint();
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ThemedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QLabel::changeEvent(event);
}

void ThemedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The width decides the height: each new width asks for the height it needs.
    if (fitsItsWidth() && event->oldSize().width() != width())
        updateGeometry();
}

void ThemedLabel::paintEvent(QPaintEvent* event) {
    if (!m_elided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(textColor());
    const QRect area = contentsRect();
    p.drawText(area, int(alignment()) | Qt::TextSingleLine,
               fontMetrics().elidedText(m_text, Qt::ElideRight, area.width()));
}

void ThemedLabel::applyTheme() {
    QPalette p = palette();
    const QColor color = textColor();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
    if (m_rich)
        showText();
}
