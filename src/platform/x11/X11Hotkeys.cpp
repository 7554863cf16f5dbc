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
    XModifierKeymap* map = display ? XGetModifierMapping(display) : nullptr;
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

ModifierKeys modifierKeys(unsigned int mask) {
    ModifierKeys modifiers;
    if (mask & ShiftMask)
        modifiers |= ModifierKey::shift;
    if (mask & ControlMask)
        modifiers |= ModifierKey::command;
    if (mask & Mod1Mask)
        modifiers |= ModifierKey::option;
    if (mask & Mod4Mask)
        modifiers |= ModifierKey::control;
    return modifiers;
}
} // namespace

X11Hotkeys::X11Hotkeys(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection ? connection : &X11Connection::shared()),
      m_keymap(new X11Keymap(m_connection, this)) {
    m_listener = m_connection->addListener([this](XEvent& event) { handle(event); });
    // A layout change may move a symbol to another key.
    connect(m_keymap, &X11Keymap::changed, this, &X11Hotkeys::queueRegrab);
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

std::vector<int> X11Hotkeys::keycodes(quint32 id) const {
    const auto it = m_grabs.find(id);
    return it == m_grabs.end() ? std::vector<int>{} : it->second.keycodes;
}

HotkeyRegistrar::LayoutSwitch X11Hotkeys::layoutSwitch(quint32 id) const {
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end() || it->second.status != layoutSwitchStatus)
        return {};
    return LayoutSwitch{modifierKeys(it->second.switchingModifiers), it->second.keySwitches};
}

X11Hotkeys::Placement X11Hotkeys::placementOf(quint32 id, const Grab& grab) {
    // The keys that type another combination's symbol with the same modifiers are that one's.
    std::vector<quint32> taken;
    for (const auto& [otherId, other] : m_grabs) {
        if (otherId == id || other.modifiers != grab.modifiers || other.keysym == grab.keysym)
            continue;
        const std::vector<quint32> keys = m_keymap->typingKeycodes(other.keysym, other.modifiers);
        taken.insert(taken.end(), keys.begin(), keys.end());
    }
    Placement placement;
    for (const quint32 keycode : m_keymap->keycodes(grab.keysym, grab.modifiers, taken)) {
        // Pressed with these modifiers the key switches the layout (Space with Alt under an
        // Alt+Space layout switch): grabbed, every layout switch would fire the hot key.
        if (m_keymap->switchesWith(keycode, grab.modifiers))
            placement.keySwitches = true;
        else
            placement.keycodes.push_back(int(keycode));
    }
    placement.keySwitches = placement.keySwitches && placement.keycodes.empty();
    placement.switchingModifiers = m_keymap->switchingModifiers(grab.modifiers);
    return placement;
}

void X11Hotkeys::settle(quint32 id, Grab& grab, const Placement& placement) {
    if (placement.keycodes != grab.keycodes) {
        ungrabKeys(grab);
        grab.keycodes.clear();
        m_down.erase(id);
        if (!placement.keycodes.empty()) {
            const int status = grabKeys(placement.keycodes, grab.modifiers);
            if (status != 0) {
                grab.status = status;
                grab.switchingModifiers = 0;
                grab.keySwitches = false;
                return;
            }
            grab.keycodes = placement.keycodes;
        }
    }
    grab.switchingModifiers = placement.switchingModifiers;
    grab.keySwitches = false;
    if (placement.switchingModifiers != 0) {
        grab.status = layoutSwitchStatus;
    } else if (!grab.keycodes.empty()) {
        grab.status = 0;
    } else if (placement.keySwitches) {
        grab.status = layoutSwitchStatus;
        grab.switchingModifiers = grab.modifiers;
        grab.keySwitches = true;
    } else {
        grab.status = m_keymap->typesWithAltGrOnly(grab.keysym) ? altGrKeyStatus : noKeyStatus;
    }
}

int X11Hotkeys::grab(quint32 id, quint32 keysym, ModifierKeys modifiers) {
    ungrab(id);
    if (!m_connection->display())
        return noDisplayStatus;
    Grab grab{keysym, xModifiers(modifiers), {}, 0, 0, false};
    settle(id, grab, placementOf(id, grab));
    if (isHeld(grab.status))
        m_grabs[id] = grab;
    // Another combination may have to give this one the key it types.
    queueRegrab();
    return grab.status;
}

int X11Hotkeys::grabKeys(const std::vector<int>& keycodes, unsigned int mask) {
    Display* display = m_connection->display();
    if (!display)
        return noDisplayStatus;
    const std::vector<unsigned int> variants = lockVariants();
    X11ErrorTrap trap(display);
    for (const int keycode : keycodes) {
        for (const unsigned int variant : variants)
            XGrabKey(display, keycode, mask | variant, m_connection->root(), False, GrabModeAsync,
                     GrabModeAsync);
    }
    const int status = trap.sync();
    if (status != 0) {
        // Leave nothing half-grabbed; the failing variants were never ours to release, and a key
        // another of our combinations holds stays with it.
        for (const int keycode : keycodes) {
            if (isHeldByAnother(nullptr, keycode, mask))
                continue;
            for (const unsigned int variant : variants)
                XUngrabKey(display, keycode, mask | variant, m_connection->root());
        }
        trap.sync();
    }
    return status;
}

bool X11Hotkeys::isHeldByAnother(const Grab* grab, int keycode, unsigned int mask) const {
    for (const auto& [id, other] : m_grabs) {
        if (&other != grab && other.modifiers == mask &&
            std::find(other.keycodes.begin(), other.keycodes.end(), keycode) !=
                other.keycodes.end())
            return true;
    }
    return false;
}

void X11Hotkeys::ungrabKeys(const Grab& grab) {
    Display* display = m_connection->display();
    if (!display || grab.keycodes.empty())
        return;
    X11ErrorTrap trap(display);
    for (const int keycode : grab.keycodes) {
        // Two of our hot keys may share a key (one symbol in two groups); X keeps one grab.
        if (isHeldByAnother(&grab, keycode, grab.modifiers))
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
    // A key it typed may go back to another combination.
    queueRegrab();
}

void X11Hotkeys::retryTaken() {
    regrabAll();
}

void X11Hotkeys::queueRegrab() {
    // A burst of changes leads to one regrab, after the caller has returned.
    if (std::exchange(m_regrabQueued, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_regrabQueued = false;
        regrabAll();
    });
}

void X11Hotkeys::regrabAll() {
    if (!m_connection->display())
        return;
    std::vector<std::pair<quint32, int>> results;
    for (auto& [id, grab] : m_grabs) {
        const Placement placement = placementOf(id, grab);
        const Grab before = grab;
        settle(id, grab, placement);
        // A combination lost here stays asked for and is tried again with the next change.
        if (grab.status != before.status || grab.keycodes != before.keycodes ||
            grab.switchingModifiers != before.switchingModifiers ||
            grab.keySwitches != before.keySwitches)
            results.emplace_back(id, grab.status);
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
    std::vector<quint32> matching;
    for (const auto& [id, grab] : m_grabs) {
        if ((event.xkey.state & relevant) == grab.modifiers &&
            std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) != grab.keycodes.end())
            matching.push_back(id);
    }
    if (matching.empty())
        return;
    // Of several on one key, the one whose symbol the key types in the group in use (a grabbed
    // key's event does not carry its group).
    quint32 pressed = matching.front();
    for (std::size_t i = 0; matching.size() > 1 && i < matching.size(); ++i) {
        const Grab& grab = m_grabs.at(matching[i]);
        if (m_keymap->typesInGroupInUse(quint32(keycode), grab.keysym, grab.modifiers)) {
            pressed = matching[i];
            break;
        }
    }
    if (m_down[pressed])
        return;
    m_down[pressed] = true;
    if (onPressed)
        onPressed(pressed);
}
