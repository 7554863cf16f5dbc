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
// events carry their layout group.
//
// A key pressed in a group without Latin letters (the Russian group of "us,ru") is known by the
// symbol it has in the first group with Latin letters: the shortcuts of a Latin group then work
// in the other groups too, as on desktops' own shortcuts.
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
    bool isModifierPress(quint32 keycode, quint32 state) override;
    bool holdsAltGr(quint32 state) override;
    Qt::KeyboardModifiers modifiersOfKey(quint32 keycode) override;
    Qt::KeyboardModifiers layoutSwitchOf(Qt::KeyboardModifiers modifiers) override;
    bool switchesLayout(quint32 keycode, quint32 state) override;
    bool switchesLayoutAlone(quint32 keycode, quint32 state) override;
    QString keyName(quint32 keycode) override;

    // The keys that a shortcut on `keysym` with the X modifiers `mask` is pressed on in the group
    // in use: the keys that are known by the symbol or type it on a level those modifiers reach
    // (the first level, and with Shift the one the key's type gives Shift; never the AltGr
    // levels, which no shortcut modifier reaches), and the keys that a press records as it
    // (keySymbol()). A keyboard without any Latin group (Russian alone) keeps the Latin letters on
    // the keys that carry them in the US layout, as their key caps show. A key of `taken` (one
    // that types another shortcut's symbol in the group in use) is left out unless it types this
    // symbol there too. Empty when the group in use has no such key: a key that types the symbol
    // only in another group types something else here, so it does not stand in.
    std::vector<quint32> keycodes(quint32 keysym, unsigned int mask,
                                  const std::vector<quint32>& taken = {});
    // The keys that type `keysym` (or are known by it) with `mask` in the group in use: where a
    // shortcut on it is pressed whatever other shortcuts hold.
    std::vector<quint32> typingKeycodes(quint32 keysym, unsigned int mask);
    // Whether a press of the key with `mask` in the group in use types `keysym` or is known by
    // it.
    bool typesInGroupInUse(quint32 keycode, quint32 keysym, unsigned int mask);
    // Whether the key pressed with `mask` in the group in use gives a modifier or switches the
    // layout group (Space with Super under a Super+Space layout switch).
    bool switchesWith(quint32 keycode, unsigned int mask);
    // The smallest part of the X modifiers `mask` whose keys, pressed together in some order,
    // switch the layout group in use instead of holding the modifiers (Alt and Shift under an
    // Alt+Shift layout switch, Alt alone where the left Alt switches). The modifiers are pressed
    // on their left keys, where hands find them; 0 when the keys hold them all.
    unsigned int switchingModifiers(unsigned int mask);
    // Whether some key types `keysym` in the group in use on a level that only AltGr (or a key of
    // its kind) reaches.
    bool typesWithAltGrOnly(quint32 keysym);

signals:
    // The server reported another keyboard or keymap, or another layout group in use.
    void changed();

private:
    bool isChange(const XEvent& event) const;
    bool isGroupChange(const XEvent& event) const;
    void handle(XEvent& event);
    // Reads the map again when it is missing or stale; false when there is none.
    bool load();
    int activeGroup() const;
    // The group whose symbols the key has in layout group `group`, as XKB picks it for a key with
    // fewer groups; -1 for a key without symbols.
    int effectiveGroup(int keycode, int group) const;
    // The symbol on `level` (0 is the first) of the key in `group`; 0 for none.
    quint32 symbolAt(int keycode, int group, int level) const;
    // The level (0 is the first) that Shift alone selects on the key in `group`.
    int shiftLevel(int keycode, int group) const;
    // The symbol the key is known by in `group`.
    std::optional<quint32> symbolIn(quint32 keycode, int group) const;
    // The symbol a press of the key in `group` is recorded as (see keySymbol()).
    std::optional<quint32> recordedSymbol(quint32 keycode, int group) const;
    // How a shortcut on `keysym`, with Shift or not, reaches the key in `group` (see keycodes()).
    enum class Reach { none, recorded, typed };
    Reach reach(int keycode, int group, quint32 keysym, bool shift) const;
    // The symbol a press of the key with the real modifiers `mods` in `group` gives; 0 for none.
    quint32 translated(int keycode, unsigned int mods, int group) const;
    // Whether pressing `keys` in this order in `group` switches the group before they are all
    // held.
    bool switchesWhilePressed(const std::vector<int>& keys, int group) const;
    // The key with the XKB name `name` ("AC01"); 0 for none.
    int keyNamed(const char* name) const;
    // The key that the US layout types `keysym` with, for a Latin letter.
    std::optional<quint32> usLetterKey(quint32 keysym) const;
    // The group in use, within the groups of the loaded map.
    int groupInUse() const;

    X11Connection* m_connection;
    int m_listener = 0;
    int m_xkbEventBase = -1;
    _XkbDesc* m_desc = nullptr;
    bool m_stale = true;
    // The real modifiers that AltGr and its kind set in the loaded map.
    unsigned int m_levelModifiers = 0;
    // The number of layout groups of the loaded map, and the first of them that types Latin
    // letters (-1 for none).
    int m_groups = 0;
    int m_latinGroup = -1;
    std::vector<bool> m_groupHasLatin;
};
