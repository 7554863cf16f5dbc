#include "settings/SidebarItem.h"

#include "settings/SettingsTheme.h"

SidebarItem::SidebarItem(const QString& id, const QString& title, QWidget* parent)
    : PillButton(title, parent), m_id(id) {
    setTextFont(SettingsTheme::font(12, QFont::Light));
    setPadding(6, 6);
    setLook([this](const PillButton& b) {
        Look look;
        if (m_selected) {
            look.fill = SettingsTheme::accent();
            look.text = SettingsTheme::background();
        } else {
            look.fill = b.isHovered() ? SettingsTheme::foreground(0.06) : QColor(Qt::transparent);
            look.text = SettingsTheme::foreground();
        }
        look.radius = SettingsTheme::radius();
        return look;
    });
}

void SidebarItem::setSelected(bool selected) {
    m_selected = selected;
    update();
}
