#pragma once

// The keyboard of the test's X server: switching its layout with setxkbmap, the key that types a
// symbol, and whether a key combination is grabbed by some client. Works on a connection of its
// own, so that it sees the server as every other client does. Include after the Qt headers (Xlib
// defines short macro names).

#include <QProcess>
#include <QString>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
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

    // Loads `layout` ("us", "fr") and waits until the core keyboard uses it. The server hands the
    // new map to the core keyboard with the next key event, so a lone Shift press follows.
    bool useLayout(const QString& layout) {
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout});
        if (!setxkbmap.waitForFinished(10000) || setxkbmap.exitCode() != 0)
            return false;
        QProcess tap;
        tap.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Shift_L")});
        if (!tap.waitForFinished(10000) || tap.exitCode() != 0)
            return false;
        // AZERTY types "&" with the key that types "1" on the US layout.
        const KeySym expected = layout == QLatin1String("fr") ? XK_ampersand : XK_1;
        return QTest::qWaitFor([&] { return firstLevel(keycode(XK_1)) == expected; }, 10000);
    }

    // The key that types `keysym` on some level (XK_1 is on the digit row on both layouts).
    int keycode(KeySym keysym) const {
        if (!m_display)
            return 0;
        XkbDescPtr desc = XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        if (!desc)
            return 0;
        int found = 0;
        for (int key = desc->min_key_code; key <= desc->max_key_code && !found; ++key) {
            if (XkbKeyNumGroups(desc, key) == 0)
                continue;
            for (int level = 0; level < XkbKeyGroupWidth(desc, key, 0); ++level) {
                if (XkbKeySymEntry(desc, key, level, 0) == keysym) {
                    found = key;
                    break;
                }
            }
        }
        XkbFreeKeyboard(desc, 0, True);
        return found;
    }

    // What `keycode` types without modifiers.
    KeySym firstLevel(int keycode) const {
        if (!m_display || keycode == 0)
            return NoSymbol;
        XkbDescPtr desc = XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        if (!desc)
            return NoSymbol;
        const KeySym sym =
            XkbKeyNumGroups(desc, keycode) > 0 ? XkbKeySymEntry(desc, keycode, 0, 0) : NoSymbol;
        XkbFreeKeyboard(desc, 0, True);
        return sym;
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

private:
    static int recordError(Display*, XErrorEvent* error) {
        s_error = error->error_code;
        return 0;
    }

    static inline int s_error = 0;
    Display* m_display;
};
