#include "theme/ThemedMenu.h"

#include "theme/MenuOptionRow.h"
#include "theme/SymbolIcon.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/WindowBackground.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

namespace {

constexpr qreal textTrailingPadding = 4;
constexpr qreal chevronSpacing = 8;
constexpr int popoverGap = 4;

} // namespace

// The list popover: a frameless popup that closes when the user clicks elsewhere.
class ThemedMenu::Popover : public QWidget {
public:
    Popover(ThemedMenu* menu, const QStringList& entries, const QString& selected, int minimumWidth)
        : QWidget(menu, Qt::Popup | Qt::FramelessWindowHint), m_menu(menu) {
        // The click that closes the popover on the trigger must not reopen it.
        setAttribute(Qt::WA_NoMouseReplay);
        WindowBackground::prepare(this);

        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(popoverPadding, popoverPadding, popoverPadding, popoverPadding);
        column->setSpacing(0);
        for (const QString& entry : entries) {
            auto* row = new MenuOptionRow(entry, entry == selected, list);
            connect(row, &QAbstractButton::clicked, menu, [menu, entry] { menu->choose(entry); });
            column->addWidget(row);
        }
        column->addStretch(1);

        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_scroll->setWidgetResizable(true);
        m_scroll->setMinimumSize(1, 1);
        m_scroll->setWidget(list);
        // The popover paints the background; the scroll area and the list stay see-through.
        list->setAutoFillBackground(false);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setAutoFillBackground(false);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_scroll);

        const QSize content = list->sizeHint();
        const int height = qMin(content.height(), maximumPopoverHeight);
        int width = qMax(minimumWidth, content.width());
        if (content.height() > maximumPopoverHeight)
            width += m_scroll->verticalScrollBar()->sizeHint().width();
        resize(width, height);
    }

    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeManager& theme = ThemeManager::shared();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(WindowBackground::shape(this, QRectF(rect()), Theme::controlRadius()),
                   theme.backgroundColor(theme.preset()));
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (m_menu)
            m_menu->popoverClosed(this);
    }

private:
    QPointer<ThemedMenu> m_menu;
    QScrollArea* m_scroll;
};

ThemedMenu::ThemedMenu(Style style, QWidget* parent)
    : Hoverable<ThemedControlFrame>(parent), m_style(style) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

ThemedMenu::~ThemedMenu() {
    // Close an open popover while this menu is still whole: its hide reports back here.
    if (QWidget* popover = m_popover.data()) {
        m_popover = nullptr;
        delete popover;
    }
}

void ThemedMenu::setEntries(const QStringList& entries) {
    m_entries = entries;
    if (m_popover)
        hidePopover();
}

void ThemedMenu::setSelectedOption(const QString& option) {
    if (option == m_selected)
        return;
    m_selected = option;
    updateGeometry();
    update();
    emit selectedOptionChanged(m_selected);
}

void ThemedMenu::setFontSize(qreal size) {
    m_fontSize = size;
    updateGeometry();
    update();
}

void ThemedMenu::setHorizontalPadding(qreal padding) {
    m_horizontalPadding = padding;
    updateGeometry();
    update();
}

void ThemedMenu::setVerticalPadding(qreal padding) {
    m_verticalPadding = padding;
    updateGeometry();
    update();
}

void ThemedMenu::setIconSize(qreal size) {
    m_iconSize = size;
    updateGeometry();
    update();
}

void ThemedMenu::setBackgroundColor(std::optional<QColor> color) {
    m_backgroundColor = color;
    update();
}

void ThemedMenu::setBorderRadius(std::optional<qreal> radius) {
    m_borderRadius = radius;
    update();
}

void ThemedMenu::setShowBorder(bool show) {
    m_showBorder = show;
    update();
}

QList<MenuOptionRow*> ThemedMenu::rows() const {
    if (!m_popover)
        return {};
    return m_popover->findChildren<MenuOptionRow*>();
}

QColor ThemedMenu::fillColor() const {
    return m_backgroundColor.value_or(ThemedControlFrame::fillColor());
}

qreal ThemedMenu::cornerRadius() const {
    return m_borderRadius.value_or(ThemedControlFrame::cornerRadius());
}

QColor ThemedMenu::outlineColor() const {
    if (!m_showBorder)
        return {};
    if (isHovered()) {
        const ThemeManager& theme = ThemeManager::shared();
        QColor accent = theme.accentColor(theme.preset());
        accent.setAlphaF(0.5f);
        return accent;
    }
    return hairlineColor();
}

QSize ThemedMenu::sizeHint() const {
    const QFontMetricsF metrics(ThemeManager::font(m_fontSize));
    qreal width = 2 * m_horizontalPadding + metrics.horizontalAdvance(m_selected) + chevronSpacing +
                  m_iconSize;
    if (!m_style.chevronAtTrailingEdge)
        width += textTrailingPadding;
    const qreal height = 2 * m_verticalPadding + qMax(metrics.height(), m_iconSize);
    return QSize(qCeil(width), qCeil(height));
}

QSize ThemedMenu::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return QSize(qCeil(2 * m_horizontalPadding + m_iconSize), hint.height());
}

void ThemedMenu::paintEvent(QPaintEvent* event) {
    ThemedControlFrame::paintEvent(event);
    const ThemeManager& theme = ThemeManager::shared();
    const QColor foreground = theme.foregroundColor(theme.preset());
    QColor chevronColor = foreground;
    chevronColor.setAlphaF(0.6f);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(ThemeManager::font(m_fontSize));
    const QFontMetricsF metrics(p.font());
    const QRectF content = QRectF(rect()).adjusted(m_horizontalPadding, m_verticalPadding,
                                                   -m_horizontalPadding, -m_verticalPadding);

    const qreal extra = m_style.chevronAtTrailingEdge ? 0 : textTrailingPadding;
    const qreal roomForText = qMax<qreal>(0, content.width() - chevronSpacing - m_iconSize - extra);
    const QString text = metrics.elidedText(m_selected, Qt::ElideRight, roomForText);
    const qreal textWidth = qMin(metrics.horizontalAdvance(text), roomForText);

    qreal left = content.left();
    qreal chevronLeft = content.right() - m_iconSize;
    if (!m_style.chevronAtTrailingEdge) {
        // The row keeps together, centred in a trigger wider than it.
        const qreal rowWidth = textWidth + extra + chevronSpacing + m_iconSize;
        left = content.left() + qMax<qreal>(0, (content.width() - rowWidth) / 2);
        chevronLeft = left + textWidth + extra + chevronSpacing;
    }
    p.setPen(foreground);
    p.drawText(QRectF(left, content.top(), textWidth + 1, content.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    SymbolIcon::paint(
        p, QRectF(chevronLeft, content.center().y() - m_iconSize / 2, m_iconSize, m_iconSize),
        QStringLiteral("chevron.up"), chevronColor);
}

void ThemedMenu::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void ThemedMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (m_popover)
            hidePopover();
        else
            showPopover();
    }
    ThemedControlFrame::mouseReleaseEvent(event);
}

void ThemedMenu::showPopover() {
    if (m_popover)
        return;
    auto* popover = new Popover(this, m_entries, m_selected, m_style.minimumPopoverWidth);
    m_popover = popover;

    // Above the trigger when it fits on the screen, else below it.
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QPoint position(topLeft.x(), topLeft.y() - popoverGap - popover->height());
    if (area.isValid() && position.y() < area.top())
        position.setY(topLeft.y() + height() + popoverGap);
    if (area.isValid()) {
        position.setX(
            qBound(area.left(), position.x(), qMax(area.left(), area.right() - popover->width())));
    }
    popover->move(position);
    popover->show();
    emit popoverPresentedChanged(true);
}

void ThemedMenu::hidePopover() {
    if (m_popover)
        m_popover->close();
}

void ThemedMenu::popoverClosed(QWidget* popover) {
    if (m_popover != popover)
        return;
    m_popover = nullptr;
    popover->deleteLater();
    update();
    emit popoverPresentedChanged(false);
}

void ThemedMenu::choose(const QString& option) {
    m_selected = option;
    updateGeometry();
    update();
    emit selectedOptionChanged(m_selected);
    hidePopover();
    if (onSelect)
        onSelect(option);
}
