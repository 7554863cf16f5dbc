#include "platform/x11/X11Hotkeys.h"

#include "platform/x11/X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
unsigned int xModifiers(ModifierKeys modifiers) {
    unsigned int mask = 0;
    if (modifiers & ModifierKey::shift)
        mask |= ShiftMask;
    if (modifiers & ModifierKey::command)
        mask |= ControlMask;
    if (modifiers & ModifierKey::option)
        mask |= Mod1Mask;
    if (modifiers & ModifierKey::control)
        mask |= Mod4Mask;
    return mask;
}

unsigned int numLockMask(Display* display) {
    unsigned int mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return Mod2Mask;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (numLock != 0 && map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                mask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}
} // namespace

X11Hotkeys::X11Hotkeys(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection ? connection : &X11Connection::shared()) {
    m_listener = m_connection->addListener([this](XEvent& event) { handle(event); });
    if (Display* display = m_connection->display()) {
        // Held keys then repeat as presses without releases, so one press fires once.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
    }
}

X11Hotkeys::~X11Hotkeys() {
    while (!m_grabs.empty())
        ungrab(m_grabs.begin()->first);
    m_connection->removeListener(m_listener);
}

std::vector<unsigned int> X11Hotkeys::lockVariants() const {
    const unsigned int numLock = numLockMask(m_connection->display());
    return {0, LockMask, numLock, LockMask | numLock};
}

int X11Hotkeys::grab(quint32 id, quint32 keysym, ModifierKeys modifiers) {
    ungrab(id);
    Display* display = m_connection->display();
    if (!display)
        return noDisplayStatus;
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        return noKeyStatus;
    const unsigned int mask = xModifiers(modifiers);
    const std::vector<unsigned int> variants = lockVariants();
    int status = 0;
    {
        X11ErrorTrap trap(display);
        for (const unsigned int variant : variants)
            XGrabKey(display, keycode, mask | variant, m_connection->root(), False, GrabModeAsync,
                     GrabModeAsync);
        status = trap.sync();
        if (status != 0) {
            // Leave nothing half-grabbed; the failing variants were never ours to release.
            for (const unsigned int variant : variants)
                XUngrabKey(display, keycode, mask | variant, m_connection->root());
            trap.sync();
        }
    }
    if (status == 0)
        m_grabs[id] = Grab{keycode, mask};
    return status;
}

void X11Hotkeys::ungrab(quint32 id) {
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    if (Display* display = m_connection->display()) {
        X11ErrorTrap trap(display);
        for (const unsigned int variant : lockVariants())
            XUngrabKey(display, it->second.keycode, it->second.modifiers | variant,
                       m_connection->root());
        trap.sync();
    }
    m_down.erase(id);
    m_grabs.erase(it);
}

void X11Hotkeys::handle(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease)
        return;
    const int keycode = static_cast<int>(event.xkey.keycode);
    if (event.type == KeyRelease) {
        // Modifiers may already be up when the key comes up: match the key alone.
        for (const auto& [id, grab] : m_grabs) {
            if (grab.keycode == keycode)
                m_down[id] = false;
        }
        return;
    }
    const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    for (const auto& [id, grab] : m_grabs) {
        if (grab.keycode != keycode || (event.xkey.state & relevant) != grab.modifiers)
            continue;
        if (m_down[id])
            return;
        m_down[id] = true;
        if (onPressed)
            onPressed(id);
        return;
    }
}
