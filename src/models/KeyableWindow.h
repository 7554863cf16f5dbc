#pragma once

#include <QWidget>

// A borderless tool window that can take keyboard focus (the settings and onboarding windows).
// Style, size and contents are set by the code that creates it.
class KeyableWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeyableWindow(QWidget* parent = nullptr);

    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }

    // Shows the window in front and gives it keyboard focus.
    void makeKeyAndOrderFront();
};
