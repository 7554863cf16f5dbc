#include "chat/QuickActionsMenuView.h"

#include "chat/OverlayWindow.h"
#include "chat/QuickActionButton.h"
#include "theme/HoverButton.h"
#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"
#include "theme/WindowBackground.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString moreId = QStringLiteral("more");

QList<QuickAction> candidates(const QList<QuickAction>& actions) {
    QList<QuickAction> result;
    for (const QuickAction& action : actions) {
        if (action.id != moreId)
            result.append(action);
    }
    return result;
}

// The menu's corners: the theme radius ÷ 2.5 (4.8 with the default 12).
qreal rowRadius() {
    return ThemeManager::shared().borderRadius() / 2.5;
}

// The menu's frame: a hairline that keeps the light menu apart from a light desktop where a
// compositor blends it; without one, the edge every opaque frameless window has.
QColor outlineColor(const QWidget* widget) {
    const ThemeManager& theme = ThemeManager::shared();
    if (!WindowBackground::isSeeThrough(widget))
        return WindowBackground::edgeColor(theme);
    QColor outline = theme.foregroundColor(theme.preset());
    outline.setAlphaF(0.14f);
    return outline;
}

// The frame's width: the outermost ring of pixels.
constexpr qreal frameWidth = 1;

// What lies inside the container's frame.
QPainterPath insideFrame(const QWidget* container) {
    return WindowBackground::shape(
        container,
        QRectF(container->rect()).adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth),
        qMax<qreal>(0, rowRadius() - frameWidth));
}

// Cuts each button's hover fill to what lies inside the container's frame, so that its rounded
// corners stay round and the frame stays whole.
void clipToOutline(const QWidget* container, const QList<QuickActionButton*>& buttons) {
    const QPainterPath inside = insideFrame(container);
    for (QuickActionButton* button : buttons)
        button->setOuterClip(inside.translated(-QPointF(button->pos())));
}

void paintMenuBackground(QWidget* widget) {
    const ThemeManager& theme = ThemeManager::shared();
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(widget->rect());
    const QPainterPath outline = WindowBackground::shape(widget, area, rowRadius());
    p.fillPath(outline, theme.backgroundColor(theme.preset()));
    p.setPen(QPen(outlineColor(widget), frameWidth));
    p.setBrush(Qt::NoBrush);
    const qreal middle = frameWidth / 2;
    p.drawPath(WindowBackground::shape(widget, area.adjusted(middle, middle, -middle, -middle),
                                       rowRadius()));
}

} // namespace

// The trailing "more" button: an ellipsis on a rounded square that takes the accent colour while
// the pointer is over it. Resting on it opens the popover; a click toggles it. The square is as
// high as the row, so drawn whole it would cover the menu's frame and cut to it it would lose its
// round top, bottom and end: it is drawn a pixel inside the frame, whole.
class QuickActionsMenuView::MoreButton : public HoverButton {
public:
    explicit MoreButton(QuickActionsMenuView* view) : HoverButton(view), m_view(view) {
        setFixedSize(moreButtonSide, moreButtonSide);
        connect(this, &QAbstractButton::clicked, view,
                [view] { view->setShowOverflow(!view->showOverflow()); });
    }

    // The inside of the row's frame, in this button's coordinates.
    void setOuterClip(const QPainterPath& path) {
        m_outerClip = path;
        update();
    }

    // Where the rounded square is drawn, in this button's coordinates: a pixel clear of the
    // frame on every side.
    static QRectF square() {
        const qreal inset = frameWidth + 1;
        return QRectF(0, 0, moreButtonSide, moreButtonSide).adjusted(inset, inset, -inset, -inset);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeManager& theme = ThemeManager::shared();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = square();
        const qreal radius = qMin(theme.borderRadius(), area.height() / 2);
        QPainterPath background;
        background.addRoundedRect(area, radius, radius);
        // Round menu corners may still reach into it.
        if (!m_outerClip.isEmpty())
            background = background.intersected(m_outerClip);
        p.fillPath(background, isHovered() ? theme.accentColor(theme.preset())
                                           : theme.backgroundColor(theme.preset()));
        const qreal symbol = 14;
        const QRectF box(QPointF(0, 0), QSizeF(symbol, symbol));
        SymbolIcon::paint(p, box.translated(QRectF(rect()).center() - box.center()),
                          QStringLiteral("ellipsis"),
                          isHovered() ? theme.onAccentColor(theme.preset())
                                      : theme.foregroundColor(theme.preset()));
    }
    void hoverChanged(bool hovered) override {
        // Resting on the button opens the popover; leaving it does not close it.
        if (hovered)
            m_view->setShowOverflow(true);
    }

private:
    QuickActionsMenuView* m_view;
    QPainterPath m_outerClip;
};

// The actions that do not fit into the row, in a column under the "more" button. Like the menu it
// never takes the keyboard focus, and it belongs to this process as far as the desktop's
// click-elsewhere detection is concerned.
class QuickActionsMenuView::Popover : public QWidget {
public:
    Popover(QuickActionsMenuView* view, const QList<QuickAction>& actions) : QWidget(view) {
        OverlayWindow::configure(this, OverlayWindow::Input::clickable);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(popoverInset, popoverInset, popoverInset, popoverInset);
        column->setSpacing(0);
        column->setSizeConstraint(QLayout::SetFixedSize);
        for (const QuickAction& action : actions) {
            auto* button = new QuickActionButton(action, this);
            button->onTap = [view, action] {
                QPointer<QuickActionsMenuView> guard(view);
                view->pick(action);
                if (guard)
                    guard->setShowOverflow(false);
            };
            column->addWidget(button);
            m_buttons.append(button);
        }
    }

    QList<QuickActionButton*> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent*) override { paintMenuBackground(this); }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        clipToOutline(this, m_buttons);
    }
    // The corners follow the theme's radius.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::StyleChange)
            clipToOutline(this, m_buttons);
        QWidget::changeEvent(event);
    }

private:
    QList<QuickActionButton*> m_buttons;
};

QuickActionsMenuView::QuickActionsMenuView(const QList<QuickAction>& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions) {
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const QuickAction& action : visibleActions(actions)) {
        auto* button = new QuickActionButton(action, this);
        button->setFixedSize(button->sizeHint());
        button->onTap = [this, action] { pick(action); };
        row->addWidget(button, 0, Qt::AlignVCenter);
        m_buttons.append(button);
    }
    if (!overflowActions(actions).isEmpty()) {
        m_moreButton = new MoreButton(this);
        row->addWidget(m_moreButton, 0, Qt::AlignVCenter);
    }
    setFixedSize(sizeHint());
}

void QuickActionsMenuView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        clipToFrame();
    QWidget::changeEvent(event);
}

void QuickActionsMenuView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    clipToFrame();
}

void QuickActionsMenuView::clipToFrame() {
    clipToOutline(this, m_buttons);
    if (m_moreButton)
        m_moreButton->setOuterClip(insideFrame(this).translated(-QPointF(m_moreButton->pos())));
}

QList<QuickAction> QuickActionsMenuView::visibleActions(const QList<QuickAction>& actions) {
    const QList<QuickAction> all = candidates(actions);
    if (all.size() <= maximumVisibleActions)
        return all;
    return all.mid(0, maximumVisibleActions);
}

QList<QuickAction> QuickActionsMenuView::overflowActions(const QList<QuickAction>& actions) {
    const QList<QuickAction> all = candidates(actions);
    if (all.size() <= maximumVisibleActions)
        return {};
    return all.mid(maximumVisibleActions);
}

QAbstractButton* QuickActionsMenuView::moreButton() const {
    return m_moreButton;
}

QWidget* QuickActionsMenuView::overflowPopover() const {
    return m_popover.data();
}

QList<QuickActionButton*> QuickActionsMenuView::overflowButtons() const {
    return m_popover ? m_popover->buttons() : QList<QuickActionButton*>{};
}

QSize QuickActionsMenuView::sizeHint() const {
    int width = 0;
    for (const QuickActionButton* button : m_buttons)
        width += button->sizeHint().width();
    if (m_moreButton)
        width += moreButtonSide;
    return {width, rowHeight};
}

QSize QuickActionsMenuView::minimumSizeHint() const {
    return sizeHint();
}

void QuickActionsMenuView::pick(const QuickAction& action) {
    // Copies: the handler may rebuild the menu, or close the popover whose button holds
    // `action`; what it closes waits until it has returned.
    const auto handler = onActionSelected;
    if (!handler)
        return;
    const QuickAction picked = action;
    const DeferredRelease::Dispatch running = m_release.dispatching();
    handler(picked);
}

bool QuickActionsMenuView::isMoreHovered() const {
    return m_moreButton && m_moreButton->isHovered();
}

void QuickActionsMenuView::setShowOverflow(bool show) {
    if (!m_moreButton)
        show = false;
    if (m_showOverflow == show)
        return;
    m_showOverflow = show;
    if (!show) {
        if (Popover* popover = std::exchange(m_popover, nullptr)) {
            popover->hide();
            m_release.release(popover);
        }
        return;
    }
    m_popover = new Popover(this, overflowActions(m_actions));
    m_popover->adjustSize();
    m_popover->move(popoverFrame(m_popover->size()).topLeft());
    m_popover->show();
}

QRect QuickActionsMenuView::popoverFrame(QSize size) const {
    // Centred under the button, kept on the button's screen; above the button when there is no
    // room below it, as near the bottom edge.
    const QRect button(m_moreButton->mapToGlobal(QPoint(0, 0)), m_moreButton->size());
    const int middle = button.left() + button.width() / 2;
    QRect frame(QPoint(middle - size.width() / 2, button.bottom() + 1 + popoverGap), size);
    const QScreen* screen = QGuiApplication::screenAt(button.center());
    if (!screen)
        screen = m_moreButton->screen();
    if (!screen)
        return frame;
    const QRect available = screen->availableGeometry();
    frame.moveLeft(qBound(available.left(), frame.left(),
                          qMax(available.left(), available.right() - frame.width() + 1)));
    if (frame.bottom() > available.bottom()) {
        frame.moveBottom(button.top() - 1 - popoverGap);
        // Taller than the room on either side: as much of it on the screen as fits, from the top.
        if (frame.top() < available.top())
            frame.moveTop(available.top());
    }
    return frame;
}

void QuickActionsMenuView::paintEvent(QPaintEvent*) {
    paintMenuBackground(this);
}

// Not a hover look: the owner holds the menu's auto-hide while the pointer is over the row.
void QuickActionsMenuView::enterEvent(QEnterEvent* event) {
    if (onHoverStatusChanged)
        onHoverStatusChanged(true);
    QWidget::enterEvent(event);
}

void QuickActionsMenuView::leaveEvent(QEvent* event) {
    if (onHoverStatusChanged)
        onHoverStatusChanged(false);
    QWidget::leaveEvent(event);
}

void QuickActionsMenuView::showEvent(QShowEvent* event) {
    // The corners are round only inside a see-through window, known once the view is placed.
    clipToFrame();
    QWidget::showEvent(event);
}

void QuickActionsMenuView::hideEvent(QHideEvent* event) {
    // A popover never outlives the menu it hangs from.
    setShowOverflow(false);
    QWidget::hideEvent(event);
}
