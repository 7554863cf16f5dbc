#pragma once

#include "theme/PlainButton.h"

// One row of the settings sidebar: the pane's title, on an accent highlight that hugs it while
// its pane is shown.
class SidebarItem : public PlainButton {
    Q_OBJECT
public:
    SidebarItem(const QString& id, const QString& title, QWidget* parent = nullptr);

    QString id() const { return m_id; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

private:
    QString m_id;
    bool m_selected = false;
};
