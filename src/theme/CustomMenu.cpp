#include "theme/CustomMenu.h"

CustomMenu::CustomMenu(QWidget* parent)
    : ThemedMenu(Style{.chevronAtTrailingEdge = true, .minimumPopoverWidth = minimumPopoverWidth},
                 parent) {}
