#pragma once

#include "chat/DeferredRelease.h"
#include "models/QuickAction.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QuickActionButton;

// The content of the quick-actions menu: one slim row with a button per action. From the sixth
// action on, the actions go into a popover under a trailing "more" button, which opens when the
// pointer rests on it or when it is clicked. The built-in "more" action is never a button of its
// own. The view only reports: the picked action, and whether the pointer is over the row.
class QuickActionsMenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;
    static constexpr int moreButtonSide = 28;
    static constexpr int maximumVisibleActions = 5;
    static constexpr int popoverInset = 5;
    static constexpr int popoverGap = 4;

    explicit QuickActionsMenuView(const QList<QuickAction>& actions, QWidget* parent = nullptr);

    // The actions without "more"; all of them when fewer than six, else the first five.
    static QList<QuickAction> visibleActions(const QList<QuickAction>& actions);
    // The actions without "more" from the sixth on; empty when there are fewer than six.
    static QList<QuickAction> overflowActions(const QList<QuickAction>& actions);

    const QList<QuickAction>& actions() const { return m_actions; }

    // Called when an action's button is clicked, in the row or in the popover.
    std::function<void(const QuickAction&)> onActionSelected;
    // Called when the pointer enters (true) or leaves (false) the row.
    std::function<void(bool)> onHoverStatusChanged;

    bool showOverflow() const { return m_showOverflow; }
    void setShowOverflow(bool show);
    bool isMoreHovered() const;

    QList<QuickActionButton*> buttons() const { return m_buttons; }
    // Null when every action fits into the row.
    QAbstractButton* moreButton() const;
    // The open popover and its buttons; null and empty while it is closed.
    QWidget* overflowPopover() const;
    QList<QuickActionButton*> overflowButtons() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class MoreButton;
    class Popover;

    // Where the popover of `size` goes on the screen, in global coordinates.
    QRect popoverFrame(QSize size) const;
    // Cuts the fills of the row's buttons to the inside of its frame.
    void clipToFrame();
    void pick(const QuickAction& action);

    QList<QuickAction> m_actions;
    QList<QuickActionButton*> m_buttons;
    MoreButton* m_moreButton = nullptr;
    QPointer<Popover> m_popover;
    bool m_showOverflow = false;
    DeferredRelease m_release;
};
