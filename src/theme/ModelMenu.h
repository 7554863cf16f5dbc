#pragma once

#include "theme/ThemedMenu.h"

// The themed model picker of the chat toolbar and the general settings: the trigger shows the
// chosen model name (even one not in the list) with a small chevron beside it.
class ModelMenu : public ThemedMenu {
    Q_OBJECT
public:
    static constexpr int minimumPopoverWidth = 200;

    explicit ModelMenu(QWidget* parent = nullptr);

    QStringList models() const { return entries(); }
    void setModels(const QStringList& models) { setEntries(models); }
};
