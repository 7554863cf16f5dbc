#include "platform/x11/X11Keymap.h"

#include "platform/x11/X11Connection.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
// The keys whose modifier picks a further symbol of a key, as AltGr does.
bool isLevelModifier(KeySym sym) {
    return sym == XK_ISO_Level3_Shift || sym == XK_ISO_Level3_Latch || sym == XK_ISO_Level3_Lock ||
           sym == XK_ISO_Level5_Shift || sym == XK_ISO_Level5_Latch || sym == XK_ISO_Level5_Lock ||
           sym == XK_Mode_switch;
}
} // namespace

KeyboardLayout* X11Keymap::forQtKeyEvents() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    X11Connection& connection = X11Connection::shared();
    if (!connection.isOpen() || !connection.sharesQtDisplay())
        return nullptr;
    static X11Keymap* keymap = new X11Keymap();
    return keymap;
}

X11Keymap::X11Keymap(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection ? connection : &X11Connection::shared()) {
    Display* display = m_connection->display();
    if (!display)
        return;
    int opcode = 0, eventBase = 0, errorBase = 0;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor))
        return;
    m_xkbEventBase = eventBase;
    const unsigned long events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, events, events);
    // A layout switcher changes the group, not the map: the keys then carry the symbols of
    // another group.
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                          XkbGroupStateMask);
    XFlush(display);
    m_listener = m_connection->addListener([this](XEvent& event) { handle(event); });
}

X11Keymap::~X11Keymap() {
    if (m_listener)
        m_connection->removeListener(m_listener);
    if (m_desc)
        XkbFreeKeyboard(m_desc, 0, True);
}

bool X11Keymap::isChange(const XEvent& event) const {
    if (event.type == MappingNotify)
        return event.xmapping.request == MappingKeyboard;
    if (m_xkbEventBase < 0 || event.type != m_xkbEventBase)
        return false;
    const int type = reinterpret_cast<const XkbEvent&>(event).any.xkb_type;
    return type == XkbNewKeyboardNotify || type == XkbMapNotify;
}

bool X11Keymap::isGroupChange(const XEvent& event) const {
    if (m_xkbEventBase < 0 || event.type != m_xkbEventBase)
        return false;
    const XkbEvent& xkb = reinterpret_cast<const XkbEvent&>(event);
    return xkb.any.xkb_type == XkbStateNotify && (xkb.state.changed & XkbGroupStateMask);
}

void X11Keymap::handle(XEvent& event) {
    if (isGroupChange(event)) {
        emit changed();
        return;
    }
    if (!isChange(event))
        return;
    if (event.type == MappingNotify)
        XRefreshKeyboardMapping(&event.xmapping);
    m_stale = true;
    emit changed();
}

bool X11Keymap::load() {
    Display* display = m_connection->display();
    if (!display || m_xkbEventBase < 0)
        return false;
    // A change that the server sent before the key event being handled may still wait on our
    // connection: look at what has arrived without taking it from the queue (the connection
    // dispatches it as usual).
    XEvent ignored;
    XCheckIfEvent(
        display, &ignored,
        [](Display*, XEvent* event, XPointer self) -> Bool {
            auto* keymap = reinterpret_cast<X11Keymap*>(self);
            if (keymap->isChange(*event))
                keymap->m_stale = true;
            return False;
        },
        reinterpret_cast<XPointer>(this));
    if (m_desc && !m_stale)
        return true;
    if (m_desc)
        XkbFreeKeyboard(m_desc, 0, True);
    m_desc =
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    m_stale = false;
    m_levelModifiers = 0;
    if (!m_desc)
        return false;
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
        const int count = XkbKeyNumSyms(m_desc, key);
        for (int i = 0; i < count; ++i) {
            if (isLevelModifier(XkbKeySymsPtr(m_desc, key)[i]))
                m_levelModifiers |= m_desc->map->modmap[key];
        }
    }
    // Never the modifiers a shortcut holds, whatever the keymap binds them to.
    m_levelModifiers &= ~unsigned(ShiftMask | LockMask | ControlMask | Mod1Mask | Mod4Mask);
    return true;
}

bool X11Keymap::holdsAltGr(quint32 state) {
    return load() && (state & m_levelModifiers) != 0;
}

std::optional<quint32> X11Keymap::keySymbol(quint32 keycode, quint32 state) {
    // Key events carry the layout group in bits 13 and 14 of their state.
    return keySymbolInGroup(keycode, int((state >> 13) & 3));
}

std::optional<quint32> X11Keymap::keySymbolInGroup(quint32 keycode, int group) {
    if (!load())
        return std::nullopt;
    return symbolIn(keycode, group);
}

std::optional<quint32> X11Keymap::symbolIn(quint32 keycode, int group) const {
    if (keycode < m_desc->min_key_code || keycode > m_desc->max_key_code)
        return std::nullopt;
    const int key = int(keycode);
    const int groups = XkbKeyNumGroups(m_desc, key);
    if (groups == 0)
        return std::nullopt;
    // A key with fewer groups than the layout reads the others as its first (Return, Space).
    if (group >= groups)
        group = 0;
    const int width = XkbKeyGroupWidth(m_desc, key, group);
    const quint32 first = quint32(XkbKeySymEntry(m_desc, key, 0, group));
    const quint32 second = width > 1 ? quint32(XkbKeySymEntry(m_desc, key, 1, group)) : 0;
    const quint32 symbol = symbolOfLevels(first, second);
    if (symbol == 0)
        return std::nullopt;
    return symbol;
}

std::vector<quint32> X11Keymap::keycodes(quint32 keysym) {
    std::vector<quint32> found;
    if (!load())
        return found;
    XkbStateRec state{};
    int group = 0;
    if (XkbGetState(m_connection->display(), XkbUseCoreKbd, &state) == Success)
        group = state.group;
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
        if (symbolIn(quint32(key), group) == keysym)
            found.push_back(quint32(key));
    }
    if (!found.empty())
        return found;
    // A symbol that no key is known by (a shortcut kept from another layout) goes to the key that
    // types it on some level of the group in use; the keys of other groups type other symbols.
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code && found.empty(); ++key) {
        const int groups = XkbKeyNumGroups(m_desc, key);
        if (groups == 0)
            continue;
        const int keyGroup = group < groups ? group : 0;
        for (int level = 0; level < XkbKeyGroupWidth(m_desc, key, keyGroup); ++level) {
            if (XkbKeySymEntry(m_desc, key, level, keyGroup) == keysym) {
                found.push_back(quint32(key));
                break;
            }
        }
    }
    return found;
}
