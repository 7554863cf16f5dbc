#pragma once

#include <QWidget>

// A borderless tool window that can take keyboard focus (the settings and onboarding windows).
// Style, size and contents are set by the code that creates it.
class KeyableWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeyableWindow(QWidget* parent = nullptr);

    // Shows the window in front and gives it keyboard focus.
    void makeKeyAndOrderFront();
};
