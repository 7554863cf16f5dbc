#pragma once

#include "platform/HotkeyRegistrar.h"

#include <QObject>

#include <map>
#include <vector>

class X11Connection;
class X11Keymap;

// Global hot keys as passive key grabs (XGrabKey) on the root window of our own X connection.
// Each combination is grabbed with every Caps Lock / Num Lock variant so that it fires whatever the
// lock state. A combination that another client holds fails with BadAccess (10), caught by a scoped
// error handler and returned as the status; nothing stays grabbed for it. The grabbed keys are
// the ones X11Keymap::keycodes() gives the symbol with the combination's Shift, in the layout and
// group in use (the keys the recorder reads the same symbol from), and they move when the layout
// or the group changes; onRegrabbed reports each move. A combination whose symbol has no key then,
// at the grab or after a change, stays asked for and is grabbed when a layout gives it a key,
// until ungrab(); no other key stands in for it meanwhile.
class X11Hotkeys : public QObject, public HotkeyRegistrar {
    Q_OBJECT
public:
    // `connection` defaults to X11Connection::shared().
    explicit X11Hotkeys(X11Connection* connection = nullptr, QObject* parent = nullptr);
    ~X11Hotkeys() override;

    int grab(quint32 id, quint32 keysym, ModifierKeys modifiers) override;
    void ungrab(quint32 id) override;

    // The keys grabbed now for `id`; empty while it waits for its key or is not asked for.
    std::vector<int> keycodes(quint32 id) const;

    // The status when the display cannot be reached at all.
    static constexpr int noDisplayStatus = HotkeyRegistrar::noDisplayStatus;
    // The status when the key symbol has no key on this keyboard.
    static constexpr int noKeyStatus = HotkeyRegistrar::noKeyStatus;

private:
    struct Grab {
        quint32 keysym = 0;
        std::vector<int> keycodes; // empty while a layout change has left it without a key
        unsigned int modifiers = 0;
    };
    // The keys to grab `keysym` on with the X modifiers `mask`.
    std::vector<int> keycodesFor(quint32 keysym, unsigned int mask);
    // Whether another of our grabs holds `keycode` with the modifiers of `grab`.
    bool isHeldByAnother(const Grab& grab, int keycode) const;
    // Grabs every key of `keycodes` with `mask`; on failure releases them all again.
    int grabKeys(const std::vector<int>& keycodes, unsigned int mask);
    void ungrabKeys(const Grab& grab);
    void regrabAll();
    void handle(const union _XEvent& event);
    std::vector<unsigned int> lockVariants() const;

    X11Connection* m_connection;
    X11Keymap* m_keymap;
    int m_listener = 0;
    bool m_regrabQueued = false;
    std::map<quint32, Grab> m_grabs;
    std::map<quint32, bool> m_down; // suppresses key auto-repeat
};
