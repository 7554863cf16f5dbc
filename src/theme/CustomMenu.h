#pragma once

#include "theme/ThemedMenu.h"

// The themed picker of a short list of texts in the settings panes. In a trigger wider than its
// content the chevron sits at the trailing edge.
class CustomMenu : public ThemedMenu {
    Q_OBJECT
public:
    static constexpr int minimumPopoverWidth = 160;

    explicit CustomMenu(QWidget* parent = nullptr);

    QStringList options() const { return entries(); }
    void setOptions(const QStringList& options) { setEntries(options); }
};
