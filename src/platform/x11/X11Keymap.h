#pragma once

#include "platform/KeyboardLayout.h"

#include <QObject>

#include <optional>
#include <vector>

class X11Connection;
typedef union _XEvent XEvent;
struct _XkbDesc;

// The keys of the X keyboard and the symbols they are known by (see KeyboardLayout), read with
// XKB over one of our own connections. The map is kept until the server reports a new keyboard or
// keymap (setxkbmap, another keyboard plugged in); each look-up first reads what the server has
// sent, so a key pressed right after a layout change is already read in the new layout. Key
// events carry their layout group; the keys of a symbol are looked up in the group in use.
class X11Keymap : public QObject, public KeyboardLayout {
    Q_OBJECT
public:
    // The keyboard whose X key codes Qt's key events carry: the keymap on X11Connection::shared()
    // when Qt's windows are on the X display that we reach, otherwise none (key events then carry
    // no X key codes).
    static KeyboardLayout* forQtKeyEvents();

    // `connection` defaults to X11Connection::shared().
    explicit X11Keymap(X11Connection* connection = nullptr, QObject* parent = nullptr);
    ~X11Keymap() override;

    std::optional<quint32> keySymbol(quint32 keycode, quint32 state) override;
    bool holdsAltGr(quint32 state) override;
    // The symbol the key is known by in layout group `group`.
    std::optional<quint32> keySymbolInGroup(quint32 keycode, int group);
    // The keys known by `keysym` in the group in use now; when none is, the first key that types
    // it on another level of that group; none when no key does.
    std::vector<quint32> keycodes(quint32 keysym);

signals:
    // The server reported another keyboard or keymap, or another layout group in use.
    void changed();

private:
    bool isChange(const XEvent& event) const;
    bool isGroupChange(const XEvent& event) const;
    void handle(XEvent& event);
    // Reads the map again when it is missing or stale; false when there is none.
    bool load();
    // The symbol of the key in the loaded map.
    std::optional<quint32> symbolIn(quint32 keycode, int group) const;

    X11Connection* m_connection;
    int m_listener = 0;
    int m_xkbEventBase = -1;
    _XkbDesc* m_desc = nullptr;
    bool m_stale = true;
    // The real modifiers that AltGr and its kind set in the loaded map.
    unsigned int m_levelModifiers = 0;
};
