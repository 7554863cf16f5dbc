#include "platform/x11/X11Hotkeys.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Keymap.h"

#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <utility>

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
    : QObject(parent), m_connection(connection ? connection : &X11Connection::shared()),
      m_keymap(new X11Keymap(m_connection, this)) {
    m_listener = m_connection->addListener([this](XEvent& event) { handle(event); });
    // A layout change may move a symbol to another key; a burst of notices leads to one regrab.
    connect(m_keymap, &X11Keymap::changed, this, [this] {
        if (std::exchange(m_regrabQueued, true))
            return;
        QTimer::singleShot(0, this, [this] {
            m_regrabQueued = false;
            regrabAll();
        });
    });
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

std::vector<int> X11Hotkeys::keycodesFor(quint32 keysym, unsigned int mask) {
    std::vector<int> keycodes;
    for (const quint32 keycode : m_keymap->keycodes(keysym, (mask & ShiftMask) != 0))
        keycodes.push_back(int(keycode));
    return keycodes;
}

std::vector<int> X11Hotkeys::keycodes(quint32 id) const {
    const auto it = m_grabs.find(id);
    return it == m_grabs.end() ? std::vector<int>{} : it->second.keycodes;
}

int X11Hotkeys::grab(quint32 id, quint32 keysym, ModifierKeys modifiers) {
    ungrab(id);
    if (!m_connection->display())
        return noDisplayStatus;
    const unsigned int mask = xModifiers(modifiers);
    const std::vector<int> keycodes = keycodesFor(keysym, mask);
    if (keycodes.empty()) {
        // Kept: another layout or layout group may have the key.
        m_grabs[id] = Grab{keysym, {}, mask};
        return noKeyStatus;
    }
    const int status = grabKeys(keycodes, mask);
    if (status == 0)
        m_grabs[id] = Grab{keysym, keycodes, mask};
    return status;
}

int X11Hotkeys::grabKeys(const std::vector<int>& keycodes, unsigned int mask) {
    Display* display = m_connection->display();
    const std::vector<unsigned int> variants = lockVariants();
    X11ErrorTrap trap(display);
    for (const int keycode : keycodes) {
        for (const unsigned int variant : variants)
            XGrabKey(display, keycode, mask | variant, m_connection->root(), False, GrabModeAsync,
                     GrabModeAsync);
    }
    const int status = trap.sync();
    if (status != 0) {
        // Leave nothing half-grabbed; the failing variants were never ours to release.
        for (const int keycode : keycodes) {
            for (const unsigned int variant : variants)
                XUngrabKey(display, keycode, mask | variant, m_connection->root());
        }
        trap.sync();
    }
    return status;
}

bool X11Hotkeys::isHeldByAnother(const Grab& grab, int keycode) const {
    for (const auto& [id, other] : m_grabs) {
        if (&other != &grab && other.modifiers == grab.modifiers &&
            std::find(other.keycodes.begin(), other.keycodes.end(), keycode) !=
                other.keycodes.end())
            return true;
    }
    return false;
}

void X11Hotkeys::ungrabKeys(const Grab& grab) {
    Display* display = m_connection->display();
    if (!display)
        return;
    X11ErrorTrap trap(display);
    for (const int keycode : grab.keycodes) {
        // Two of our hot keys may share a key (one symbol in two groups); X keeps one grab.
        if (isHeldByAnother(grab, keycode))
            continue;
        for (const unsigned int variant : lockVariants())
            XUngrabKey(display, keycode, grab.modifiers | variant, m_connection->root());
    }
    trap.sync();
}

void X11Hotkeys::ungrab(quint32 id) {
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    ungrabKeys(it->second);
    m_down.erase(id);
    m_grabs.erase(it);
}

void X11Hotkeys::regrabAll() {
    if (!m_connection->display())
        return;
    std::vector<std::pair<quint32, int>> results;
    for (auto& [id, grab] : m_grabs) {
        const std::vector<int> keycodes = keycodesFor(grab.keysym, grab.modifiers);
        if (keycodes == grab.keycodes)
            continue;
        ungrabKeys(grab);
        grab.keycodes.clear();
        m_down.erase(id);
        const int status = keycodes.empty() ? noKeyStatus : grabKeys(keycodes, grab.modifiers);
        // A combination lost here stays asked for, with no key, and is tried again with the next
        // layout.
        if (status == 0)
            grab.keycodes = keycodes;
        results.emplace_back(id, status);
    }
    for (const auto& [id, status] : results) {
        if (onRegrabbed)
            onRegrabbed(id, status);
    }
}

void X11Hotkeys::handle(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease)
        return;
    const int keycode = static_cast<int>(event.xkey.keycode);
    if (event.type == KeyRelease) {
        // Modifiers may already be up when the key comes up: match the key alone.
        for (const auto& [id, grab] : m_grabs) {
            if (std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) !=
                grab.keycodes.end())
                m_down[id] = false;
        }
        return;
    }
    // As the grab itself: every modifier counts but the locks, so that AltGr+key is not key.
    const unsigned int relevant = 0xff & ~(LockMask | numLockMask(m_connection->display()));
    for (const auto& [id, grab] : m_grabs) {
        if ((event.xkey.state & relevant) != grab.modifiers ||
            std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) == grab.keycodes.end())
            continue;
        if (m_down[id])
            return;
        m_down[id] = true;
        if (onPressed)
            onPressed(id);
        return;
    }
}
