#include "settings/SidebarItem.h"

#include "theme/Theme.h"

SidebarItem::SidebarItem(const QString& id, const QString& title, QWidget* parent)
    : PlainButton(title, parent), m_id(id) {
    // The sidebar takes no focus: an opened window leaves it with the pane.
    setFocusPolicy(Qt::NoFocus);
    // The text face's regular weight. A light system face would thin the strokes of the selected
    // title on the accent below what can be read.
    setTextFont(Theme::font(12));
    setPadding(6, 6);
    setLook([this](const PlainButton& b) {
        Look look;
        if (m_selected) {
            look.fill = Theme::accent();
            look.content = Theme::onAccent();
        } else {
            look.fill = b.isHovered() ? Theme::foreground(0.06) : QColor(Qt::transparent);
            look.content = Theme::foreground();
        }
        look.radius = Theme::radius();
        return look;
    });
}

void SidebarItem::setSelected(bool selected) {
    m_selected = selected;
    update();
}
