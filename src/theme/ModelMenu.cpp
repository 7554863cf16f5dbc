#include "theme/ModelMenu.h"

ModelMenu::ModelMenu(QWidget* parent)
    : ThemedMenu(Style{.chevronAtTrailingEdge = false, .minimumPopoverWidth = minimumPopoverWidth},
                 parent) {}
