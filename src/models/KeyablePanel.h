#pragma once

#include <QWidget>

// A borderless panel that stays above other windows and still takes keyboard focus when it is
// clicked or activated (the chat and history panels). Whether showing it takes focus is up to the
// code that creates it (Qt::WA_ShowWithoutActivating).
class KeyablePanel : public QWidget {
    Q_OBJECT
public:
    explicit KeyablePanel(QWidget* parent = nullptr);

    // Shows the panel in front and gives it keyboard focus.
    void makeKeyAndOrderFront();
};
