#include "settings/integrations/PaneLabel.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QPainter>
#include <QResizeEvent>

PaneLabel::PaneLabel(const QString& text, qreal size, ColorSource color, QWidget* parent)
    : QLabel(text, parent), m_size(size), m_color(std::move(color)) {
    // A text never takes more height than it needs; the space goes to the lists and forms.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Inside a button a label would take the button's text role: keep the colour set here.
    setForegroundRole(QPalette::WindowText);
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &PaneLabel::applyTheme);
    applyTheme();
}

PaneLabel* PaneLabel::title(const QString& text, qreal size, QWidget* parent) {
    auto* label = new PaneLabel(
        text, size, [] { return Theme::foreground(); }, parent);
    label->setTitleFont(true);
    return label;
}

void PaneLabel::setColorSource(ColorSource color) {
    m_color = std::move(color);
    applyTheme();
}

void PaneLabel::setMonospaced(bool monospaced) {
    m_monospaced = monospaced;
    applyTheme();
}

void PaneLabel::setTitleFont(bool title) {
    m_title = title;
    applyTheme();
}

void PaneLabel::setElided(bool elided) {
    m_elided = elided;
    setWordWrap(false);
    updateGeometry();
    update();
}

void PaneLabel::setWrapping(bool wrapping) {
    m_wrapping = wrapping;
    setWordWrap(wrapping);
    setAlignment(alignment() & Qt::AlignHorizontal_Mask
                     ? (alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop
                     : Qt::AlignLeft | Qt::AlignTop);
    updateGeometry();
}

QSize PaneLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    if (!m_wrapping || width() <= 0)
        return hint;
    return QSize(hint.width(), heightForWidth(width()));
}

// A wrapped text reports the height its current width needs as both its wish and its minimum,
// instead of leaving the layouts to ask for heights at widths it will never get.
bool PaneLabel::hasHeightForWidth() const {
    return m_wrapping ? false : QLabel::hasHeightForWidth();
}

QSize PaneLabel::minimumSizeHint() const {
    if (m_wrapping)
        return QSize(QLabel::minimumSizeHint().width(), sizeHint().height());
    if (!m_elided)
        return QLabel::minimumSizeHint();
    return QSize(0, QLabel::minimumSizeHint().height());
}

void PaneLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The width decides the height: each new width asks for the height it needs.
    if (m_wrapping && event->oldSize().width() != width())
        updateGeometry();
}

void PaneLabel::paintEvent(QPaintEvent* event) {
    if (!m_elided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(textColor());
    const QRect area = contentsRect();
    p.drawText(area, int(alignment()) | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void PaneLabel::applyTheme() {
    if (m_title)
        setFont(ThemeManager::titleFont(m_size));
    else
        setFont(ThemeManager::font(m_size, QFont::Normal,
                                   m_monospaced ? ThemeManager::FontDesign::monospaced
                                                : ThemeManager::FontDesign::standard));
    QPalette p = palette();
    const QColor color = textColor();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::Link, Theme::accent());
    p.setColor(QPalette::LinkVisited, Theme::accent());
    setPalette(p);
}
