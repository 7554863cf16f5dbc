#pragma once

// The keyboard of the test's X server: switching its layout with setxkbmap and its layout group as
// a desktop's layout switcher does, the key that types a symbol, presses of physical keys through
// XTest, whether a key combination or the whole keyboard is grabbed by some client, and holding
// the keyboard as another application would. Works on a connection of its own, so that it sees
// the server as every other client does. Include after the Qt headers (Xlib defines short macro
// names).

#include "support/Patience.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

class XKeyboard {
public:
    XKeyboard() : m_display(XOpenDisplay(nullptr)) {}
    ~XKeyboard() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // Loads `layout` ("us", "de", "fr", or groups such as "us,de") with the layout switch of
    // xkeyboard-config's option `groupSwitch` ("grp:alt_shift_toggle"; none when empty, whatever
    // was set before) and waits until the core keyboard uses it: its symbols are the ones
    // setxkbmap builds for them (at once when it does already). The server hands the new map to
    // the core keyboard with the next key event, so presses of F12, which no switch uses, follow.
    bool useLayout(const QString& layout, const QString& groupSwitch = {}) {
        QStringList arguments{QStringLiteral("-layout"), layout, QStringLiteral("-option"),
                              QString()};
        if (!groupSwitch.isEmpty())
            arguments << QStringLiteral("-option") << groupSwitch;
        // xkb_symbols { include "pc+us+ru:2+inet(evdev)+group(alt_shift_toggle)" };
        QProcess print;
        print.start(QStringLiteral("setxkbmap"), arguments + QStringList{QStringLiteral("-print")});
        if (!print.waitForFinished(Patience::processMs) || print.exitCode() != 0)
            return false;
        const QString components = QString::fromLatin1(print.readAllStandardOutput());
        const qsizetype symbols = components.indexOf(QLatin1String("xkb_symbols"));
        const qsizetype from = components.indexOf(QLatin1Char('"'), symbols) + 1;
        const qsizetype to = components.indexOf(QLatin1Char('"'), from);
        if (symbols < 0 || from <= 0 || to < from)
            return false;
        const QString expected = components.mid(from, to - from);
        if (symbolsName() == expected)
            return true;
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"), arguments);
        if (!setxkbmap.waitForFinished(Patience::processMs) || setxkbmap.exitCode() != 0)
            return false;
        const int idle = XKeysymToKeycode(m_display, XK_F12);
        return QTest::qWaitFor([&] { return press({idle}) && symbolsName() == expected; },
                               Patience::processMs);
    }

    // The key with the XKB name `name` ("LFSH", "AC01"), or 0.
    int keyNamed(const char* name) const {
        const Typing keys = typing();
        return keys.isValid() ? keys.keyNamed(name) : 0;
    }

    // The name of the core keyboard's symbols, as the rules built it.
    QString symbolsName() const {
        const Keymap desc = keymap();
        if (!desc || XkbGetNames(m_display, XkbSymbolsNameMask, desc.get()) != Success ||
            !desc->names || desc->names->symbols == None)
            return {};
        char* name = XGetAtomName(m_display, desc->names->symbols);
        const QString text = QString::fromLatin1(name ? name : "");
        XFree(name);
        return text;
    }

    // What the keys of the core keyboard type, read once from its map, as Xlib translates a
    // press: the oracle the tests hold the application's key look-ups to.
    class Typing {
    public:
        Typing(Display* display, XkbDescPtr desc) : m_display(display), m_desc(desc) {
            if (m_desc)
                XkbGetNames(m_display, XkbKeyNamesMask, m_desc.get());
        }
        bool isValid() const { return m_desc && m_desc->names && m_desc->names->keys; }
        // The layout groups of the letter keys.
        int groups() const {
            int count = 0;
            for (const int key : keys())
                count = std::max(count, int(XkbKeyNumGroups(m_desc.get(), key)));
            return count;
        }
        // The keys with symbols.
        QList<int> keys() const {
            QList<int> found;
            for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
                if (XkbKeyNumGroups(m_desc.get(), key) > 0)
                    found.append(key);
            }
            return found;
        }
        // What a press of `key` types in layout group `group` with the real modifiers
        // `modifiers` held.
        KeySym typed(int key, int group, unsigned int modifiers = 0) const {
            unsigned int consumed = 0;
            KeySym sym = NoSymbol;
            if (!XkbTranslateKeyCode(m_desc.get(), KeyCode(key),
                                     modifiers | XkbBuildCoreState(0, group), &consumed, &sym))
                return NoSymbol;
            return sym;
        }
        // Whether the key has a symbol on its third level (AltGr) in `group`.
        bool hasThirdLevel(int key, int group) const {
            const int groups = XkbKeyNumGroups(m_desc.get(), key);
            if (groups == 0)
                return false;
            const int g = group < groups ? group : 0;
            return XkbKeyGroupWidth(m_desc.get(), key, g) > 2 &&
                   XkbKeySymEntry(m_desc.get(), key, 2, g) != NoSymbol;
        }
        // The key with the XKB name `name` ("AC06"), or 0.
        int keyNamed(const char* name) const {
            for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
                if (std::strncmp(m_desc->names->keys[key].name, name, XkbKeyNameLength) == 0)
                    return key;
            }
            return 0;
        }

    private:
        struct Free {
            void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
        };
        Display* m_display;
        std::unique_ptr<XkbDescRec, Free> m_desc;
    };
    Typing typing() const {
        return Typing(m_display, m_display ? XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask,
                                                       XkbUseCoreKbd)
                                           : nullptr);
    }

    // Locks layout group `group` (0 is the first layout), as a layout switcher does.
    bool lockGroup(int group) {
        if (!m_display || !XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(group)))
            return false;
        XSync(m_display, False);
        return QTest::qWaitFor([&] { return activeGroup() == group; }, Patience::processMs);
    }
    int activeGroup() const {
        XkbStateRec state{};
        if (!m_display || XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
            return -1;
        return state.group;
    }

    // The key that types `keysym` without modifiers in layout group `group` (a key with fewer
    // groups, Ctrl or Return, has its first group in every group).
    int firstLevelKey(KeySym keysym, int group = 0) const {
        return findKey([&](XkbDescPtr desc, int key) {
            const int groups = XkbKeyNumGroups(desc, key);
            return XkbKeySymEntry(desc, key, 0, group < groups ? group : 0) == keysym;
        });
    }

    // Presses the physical keys `keycodes` in order and releases them in reverse, as a user
    // holding modifiers does.
    bool press(const QList<int>& keycodes) {
        if (!m_display)
            return false;
        for (const int keycode : keycodes) {
            if (keycode == 0)
                return false;
        }
        for (const int keycode : keycodes)
            XTestFakeKeyEvent(m_display, unsigned(keycode), True, CurrentTime);
        for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it)
            XTestFakeKeyEvent(m_display, unsigned(*it), False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

    // The key that types `keysym` on some level (XK_1 is on the digit row on both layouts).
    int keycode(KeySym keysym) const {
        return findKey([&](XkbDescPtr desc, int key) {
            for (int level = 0; level < XkbKeyGroupWidth(desc, key, 0); ++level) {
                if (XkbKeySymEntry(desc, key, level, 0) == keysym)
                    return true;
            }
            return false;
        });
    }

    // What `keycode` types without modifiers.
    KeySym firstLevel(int keycode) const {
        const Keymap desc = keymap();
        if (!desc || keycode == 0 || XkbKeyNumGroups(desc.get(), keycode) == 0)
            return NoSymbol;
        return XkbKeySymEntry(desc.get(), keycode, 0, 0);
    }

    // Whether no client holds the keyboard: this one can grab it (and lets it go at once).
    bool canGrabKeyboard() {
        if (!m_display)
            return false;
        const int status = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False,
                                         GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess)
            XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);
        return status == GrabSuccess;
    }

    // Holds the whole keyboard, as another application's own recorder or a screen locker does;
    // false when someone else holds it already.
    bool holdKeyboard() {
        if (!m_display)
            return false;
        const int status = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False,
                                         GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(m_display, False);
        return status == GrabSuccess;
    }
    void releaseKeyboard() {
        if (!m_display)
            return;
        XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);
    }

    // Maps a window of this connection and gives it the input focus, as another application that
    // the user turns to; false when the focus is not there.
    bool takeFocus() {
        if (!m_display)
            return false;
        if (m_window == None) {
            m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 100, 100,
                                           0, 0, 0);
            XMapWindow(m_display, m_window);
            XSync(m_display, False);
        }
        return QTest::qWaitFor(
            [&] {
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(m_display, m_window, &attributes) ||
                    attributes.map_state != IsViewable)
                    return false;
                XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
                Window focus = None;
                int revert = 0;
                XGetInputFocus(m_display, &focus, &revert);
                return focus == m_window;
            },
            10000);
    }

    // Holds a passive grab of `keycode` with exactly `modifiers`, as another application would;
    // false when someone else holds it already.
    bool grab(int keycode, unsigned int modifiers) {
        if (!m_display || keycode == 0)
            return false;
        auto* previous = XSetErrorHandler(recordError);
        s_error = 0;
        XGrabKey(m_display, keycode, modifiers, DefaultRootWindow(m_display), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return s_error == 0;
    }
    void ungrab(int keycode, unsigned int modifiers) {
        if (!m_display)
            return;
        XUngrabKey(m_display, keycode, modifiers, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }

    // Whether another client holds a passive grab of `keycode` with exactly `modifiers`: a grab
    // of our own then fails with BadAccess.
    bool isGrabbed(int keycode, unsigned int modifiers) {
        if (!m_display || keycode == 0)
            return false;
        XSync(m_display, False);
        s_error = 0;
        auto* previous = XSetErrorHandler(recordError);
        const Window root = DefaultRootWindow(m_display);
        XGrabKey(m_display, keycode, modifiers, root, False, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        const bool taken = s_error == BadAccess;
        if (s_error == 0)
            XUngrabKey(m_display, keycode, modifiers, root);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return taken;
    }

    // The keys that some client holds with exactly `modifiers`.
    QList<int> grabbedKeys(unsigned int modifiers) {
        QList<int> keys;
        for (int key = 8; key < 256; ++key) {
            if (isGrabbed(key, modifiers))
                keys.append(key);
        }
        return keys;
    }

private:
    struct KeymapFree {
        void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
    };
    using Keymap = std::unique_ptr<XkbDescRec, KeymapFree>;

    // The core keyboard's key types and symbols as the server has them now.
    Keymap keymap() const {
        return Keymap(m_display
                          ? XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)
                          : nullptr);
    }

    // The first key with symbols that `match(desc, key)` accepts, or 0.
    template <class Match> int findKey(Match match) const {
        const Keymap desc = keymap();
        if (!desc)
            return 0;
        for (int key = desc->min_key_code; key <= desc->max_key_code; ++key) {
            if (XkbKeyNumGroups(desc.get(), key) > 0 && match(desc.get(), key))
                return key;
        }
        return 0;
    }

    static int recordError(Display*, XErrorEvent* error) {
        s_error = error->error_code;
        return 0;
    }

    static inline int s_error = 0;
    Display* m_display;
    Window m_window = None;
};
