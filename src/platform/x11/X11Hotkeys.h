#pragma once

#include "platform/HotkeyRegistrar.h"

#include <QObject>

#include <map>
#include <vector>

class X11Connection;

// Global hot keys as passive key grabs (XGrabKey) on the root window of our own X connection.
// Each combination is grabbed with every Caps Lock / Num Lock variant so that it fires whatever the
// lock state. A combination that another client holds fails with BadAccess (10), caught by a scoped
// error handler and returned as the status; nothing stays grabbed for it.
class X11Hotkeys : public QObject, public HotkeyRegistrar {
    Q_OBJECT
public:
    // `connection` defaults to X11Connection::shared().
    explicit X11Hotkeys(X11Connection* connection = nullptr, QObject* parent = nullptr);
    ~X11Hotkeys() override;

    int grab(quint32 id, quint32 keysym, ModifierKeys modifiers) override;
    void ungrab(quint32 id) override;

    // The status when the display cannot be reached at all.
    static constexpr int noDisplayStatus = -1;
    // The status when the key symbol has no key on this keyboard.
    static constexpr int noKeyStatus = -2;

private:
    struct Grab {
        int keycode = 0;
        unsigned int modifiers = 0;
    };
    void handle(const union _XEvent& event);
    std::vector<unsigned int> lockVariants() const;

    X11Connection* m_connection;
    int m_listener = 0;
    std::map<quint32, Grab> m_grabs;
    std::map<quint32, bool> m_down; // suppresses key auto-repeat
};
