#include "platform/x11/X11Keymap.h"

#include "platform/x11/X11Connection.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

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

void X11Keymap::handle(XEvent& event) {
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
    m_desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    m_stale = false;
    return m_desc != nullptr;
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
    return found;
}
