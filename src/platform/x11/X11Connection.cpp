#include "platform/x11/X11Connection.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
int trappedError = 0;
int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
int trapDepth = 0;

// Xlib's I/O error handler is process-wide and its default (and Qt's) ends the process. For our
// own connections it returns instead, so that Xlib goes on to the connection's exit handler, which
// marks it lost; every other display keeps the handler it had.
std::vector<Display*>& ownDisplays() {
    static std::vector<Display*> displays;
    return displays;
}
int (*previousIoHandler)(Display*) = nullptr;

int ioErrorHandler(Display* display) {
    const auto& own = ownDisplays();
    if (std::find(own.begin(), own.end(), display) != own.end())
        return 0;
    return previousIoHandler ? previousIoHandler(display) : 0;
}

int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

void installIoErrorHandler() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousIoHandler = XSetIOErrorHandler(ioErrorHandler);
    // Qt's X platform already ignores protocol errors of Xlib connections; anywhere else Xlib's
    // default would end the process over a window that vanished between two requests.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        XSetErrorHandler(ignoreError);
}

int recordError(Display*, XErrorEvent* error) {
    if (trappedError == 0)
        trappedError = error->error_code;
    return 0;
}

bool sameDisplay(const QString& name) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    return name.isEmpty() || name == qEnvironmentVariable("DISPLAY");
}
} // namespace

X11Connection& X11Connection::shared() {
    static X11Connection* connection = new X11Connection();
    return *connection;
}

X11Connection::X11Connection(const QString& displayName, QObject* parent) : QObject(parent) {
    const QByteArray name = displayName.toLocal8Bit();
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) {
        m_lastError = QStringLiteral("no X display (DISPLAY is not set)");
        return;
    }
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : name.constData());
    if (!m_display) {
        m_lastError = QStringLiteral("cannot open the X display");
        return;
    }
    // A server that goes away must not end the process: Xlib's exit is replaced for this
    // connection only, and the connection is marked lost instead.
    installIoErrorHandler();
    ownDisplays().push_back(m_display);
    XSetIOErrorExitHandler(
        m_display, [](Display*, void* data) { static_cast<X11Connection*>(data)->markLost(); },
        this);
    m_sharesQtDisplay = sameDisplay(displayName);
    m_root = DefaultRootWindow(m_display);

    int event = 0, error = 0;
    int opcode = 0;
    if (XQueryExtension(m_display, "XInputExtension", &opcode, &event, &error)) {
        int major = 2, minor = 2;
        if (XIQueryVersion(m_display, &major, &minor) == Success)
            m_xiOpcode = opcode;
    }
    int major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
    if (XFixesQueryExtension(m_display, &event, &error))
        m_xfixesEventBase = event;

    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_helper = XCreateWindow(m_display, m_root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
    XFlush(m_display);

    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Connection::dispatchPending);
    // Any round trip on this connection may read events into Xlib's queue, where the socket
    // notifier never sees them: they are dispatched before the event loop goes to sleep, and on
    // every pass of a loop that never sleeps in the dispatcher (processEvents() without waiting,
    // as a busy caller or a polling wait runs it), which signals only that it is awake.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &X11Connection::dispatchLater);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &X11Connection::dispatchLater);
    }
}

X11Connection::~X11Connection() {
    if (m_display && !m_lost) {
        XCloseDisplay(m_display);
        auto& own = ownDisplays();
        own.erase(std::remove(own.begin(), own.end(), m_display), own.end());
    }
    // A lost display is left as it is: Xlib must not be called on it again.
}

int X11Connection::addListener(Listener listener) {
    const int token = m_nextToken++;
    m_listeners.emplace(token, std::move(listener));
    return token;
}

void X11Connection::removeListener(int token) {
    m_listeners.erase(token);
}

void X11Connection::retainRawInput() {
    if (!isOpen() || !hasXInput2())
        return;
    if (m_rawInputUsers++ > 0)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(m_display, m_root, &mask, 1);
    XFlush(m_display);
}

void X11Connection::releaseRawInput() {
    if (m_rawInputUsers == 0 || --m_rawInputUsers > 0 || !isOpen())
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(m_display, m_root, &mask, 1);
    XFlush(m_display);
}

void X11Connection::dispatchPending() {
    m_dispatchQueued = false;
    while (isOpen() && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        handle(event);
    }
}

void X11Connection::handle(XEvent& event) {
    const bool generic = event.type == GenericEvent && event.xcookie.extension == m_xiOpcode &&
                         XGetEventData(m_display, &event.xcookie);
    // Listeners may remove themselves while being called.
    std::vector<Listener> listeners;
    listeners.reserve(m_listeners.size());
    for (const auto& [token, listener] : m_listeners)
        listeners.push_back(listener);
    for (const Listener& listener : listeners) {
        if (!isOpen())
            break;
        listener(event);
    }
    if (generic && isOpen())
        XFreeEventData(m_display, &event.xcookie);
}

void X11Connection::sync() {
    if (!isOpen())
        return;
    XSync(m_display, False);
    dispatchPending();
}

void X11Connection::dispatchLater() {
    if (!isOpen() || XQLength(m_display) == 0 || m_dispatchQueued)
        return;
    m_dispatchQueued = true;
    QTimer::singleShot(0, this, &X11Connection::dispatchPending);
}

bool X11Connection::isOwnWindow(unsigned long window) {
    if (!isOpen() || !m_sharesQtDisplay || window == 0 || window == m_root)
        return false;
    for (QWindow* own : QGuiApplication::topLevelWindows()) {
        if (!own->isVisible())
            continue;
        // Walk up from our window to the root: a window manager frame is one of its ancestors.
        Window current = static_cast<Window>(own->winId());
        for (int depth = 0; current != 0 && current != m_root && depth < 16; ++depth) {
            if (current == window)
                return true;
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            X11ErrorTrap trap(m_display);
            if (!XQueryTree(m_display, current, &rootReturn, &parent, &children, &count))
                break;
            if (children)
                XFree(children);
            current = parent;
        }
    }
    return false;
}

void X11Connection::markLost() {
    if (m_lost)
        return;
    m_lost = true;
    m_lastError = QStringLiteral("the X display connection was lost");
    if (m_notifier)
        m_notifier->setEnabled(false);
    // Report from the event loop: the break is noticed deep inside an Xlib call.
    QTimer::singleShot(0, this, [this] { emit lost(m_lastError); });
}

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display) {
    if (trapDepth++ == 0) {
        trappedError = 0;
        previousHandler = XSetErrorHandler(recordError);
    }
}

X11ErrorTrap::~X11ErrorTrap() {
    if (--trapDepth == 0)
        XSetErrorHandler(previousHandler);
}

int X11ErrorTrap::sync() {
    if (m_display)
        XSync(m_display, False);
    return trappedError;
}
