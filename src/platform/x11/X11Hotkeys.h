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
// error handler; nothing stays grabbed for it, and it is tried again with each layout change and
// retryTaken(). The grabbed keys are the ones X11Keymap::keycodes() gives the symbol with the
// combination's modifiers, in the layout and group in use (the keys the recorder reads the same
// symbol from), less the keys that type another held combination's symbol with the same
// modifiers there (a key types one symbol in a group) and the keys that the modifiers turn into
// a layout switch; they move when the layout, the group or the held combinations change, and
// onRegrabbed reports each move. A combination whose symbol has no key in the group in use then
// stays asked for and is grabbed when a layout or group gives it a key, until ungrab(); no other
// key stands in for it meanwhile, not even the one that types it in another group.
class X11Hotkeys : public QObject, public HotkeyRegistrar {
    Q_OBJECT
public:
    // `connection` defaults to X11Connection::shared().
    explicit X11Hotkeys(X11Connection* connection = nullptr, QObject* parent = nullptr);
    ~X11Hotkeys() override;

    int grab(quint32 id, quint32 keysym, ModifierKeys modifiers) override;
    void ungrab(quint32 id) override;
    LayoutSwitch layoutSwitch(quint32 id) const override;
    void retryTaken() override;

    // The keys grabbed now for `id`; empty while it waits for its key or is not asked for.
    std::vector<int> keycodes(quint32 id) const;

    // The status when the display cannot be reached at all.
    static constexpr int noDisplayStatus = HotkeyRegistrar::noDisplayStatus;
    // The status when the key symbol has no key on this keyboard.
    static constexpr int noKeyStatus = HotkeyRegistrar::noKeyStatus;

private:
    struct Grab {
        quint32 keysym = 0;
        unsigned int modifiers = 0;
        std::vector<int> keycodes; // the keys grabbed now
        int status = 0;
        // What of the combination switches the layout, with layoutSwitchStatus.
        unsigned int switchingModifiers = 0;
        bool keySwitches = false;
    };
    // Where a combination belongs in the layout and group in use.
    struct Placement {
        std::vector<int> keycodes;
        // The modifiers of the combination that switch the layout when pressed together.
        unsigned int switchingModifiers = 0;
        // The combination's keys all switch the layout with its modifiers.
        bool keySwitches = false;
    };
    Placement placementOf(quint32 id, const Grab& grab);
    // Grabs what `placement` asks for in place of what `grab` holds and sets its status.
    void settle(quint32 id, Grab& grab, const Placement& placement);
    // Whether another of our grabs holds `keycode` with the X modifiers `mask`.
    bool isHeldByAnother(const Grab* grab, int keycode, unsigned int mask) const;
    // Grabs every key of `keycodes` with `mask`; on failure releases those of them that no other
    // of our grabs holds.
    int grabKeys(const std::vector<int>& keycodes, unsigned int mask);
    void ungrabKeys(const Grab& grab);
    void queueRegrab();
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
