#include "platform/x11/X11GlobalInput.h"

#include "platform/ScreenPoints.h"
#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QInputEvent>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <optional>

namespace {
std::optional<ModifierKey> modifierFor(KeySym sym) {
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return ModifierKey::shift;
    case XK_Control_L:
    case XK_Control_R:
        return ModifierKey::command;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return ModifierKey::option;
    case XK_Super_L:
    case XK_Super_R:
        return ModifierKey::control;
    default:
        return std::nullopt;
    }
}

bool isLockKey(KeySym sym) {
    return sym == XK_Caps_Lock || sym == XK_Num_Lock || sym == XK_Scroll_Lock;
}
} // namespace

X11GlobalInput::X11GlobalInput(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection ? connection : &X11Connection::shared()) {}

X11GlobalInput::~X11GlobalInput() {
    stop();
}

bool X11GlobalInput::start() {
    if (isRunning())
        return true;
    if (!m_connection->isOpen()) {
        m_lastError = m_connection->lastError();
        return false;
    }
    if (!m_connection->hasXInput2()) {
        m_lastError = QStringLiteral("the X server lacks XInput 2.2");
        return false;
    }
    m_lastError.clear();
    m_listener = m_connection->addListener([this](XEvent& event) { handle(event); });
    if (m_connection->sharesQtDisplay() && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    m_connection->retainRawInput();
    connect(m_connection, &X11Connection::lost, this, [this](const QString& reason) {
        if (!isRunning())
            return;
        m_lastError = reason;
        stop();
        if (onLost)
            onLost(reason);
    });
    return true;
}

void X11GlobalInput::stop() {
    if (!isRunning())
        return;
    m_connection->removeListener(m_listener);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_ownButtonTimes.clear();
    m_connection->releaseRawInput();
    disconnect(m_connection, nullptr, this, nullptr);
    m_listener = 0;
    m_heldModifiers.clear();
    m_modifiers = {};
}

void X11GlobalInput::handle(const XEvent& event) {
    if (event.type != GenericEvent || event.xcookie.extension != m_connection->xiOpcode() ||
        !event.xcookie.data)
        return;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    Display* display = m_connection->display();
    switch (event.xcookie.evtype) {
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
        const bool press = event.xcookie.evtype == XI_RawButtonPress;
        GlobalMouseEvent mouse;
        mouse.readAt.start();
        if (raw->detail == Button1)
            mouse.kind = press ? GlobalMouseEvent::Kind::leftDown : GlobalMouseEvent::Kind::leftUp;
        else if (raw->detail == Button3 && press)
            mouse.kind = GlobalMouseEvent::Kind::rightDown;
        else
            return;
        Window rootReturn = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, m_connection->root(), &rootReturn, &child, &rootX, &rootY,
                           &winX, &winY, &mask))
            return;
        mouse.location = ScreenPoints::fromDevicePixels(QPointF(rootX, rootY),
                                                        ScreenPoints::primaryDevicePixelRatio(),
                                                        ScreenPoints::primaryScreenHeight());
        mouse.onOwnWindow = m_connection->isOwnWindow(child) || qtDeliveredButtonAt(raw->time);
        if (onMouse)
            onMouse(mouse);
        return;
    }
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        const bool press = event.xcookie.evtype == XI_RawKeyPress;
        const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(raw->detail), 0, 0);
        if (const auto modifier = modifierFor(sym)) {
            if (press)
                m_heldModifiers.insert(raw->detail, *modifier);
            else
                m_heldModifiers.remove(raw->detail);
            updateModifiers();
        } else if (press && !isLockKey(sym) && onOtherKeyPressed) {
            onOtherKeyPressed();
        }
        return;
    }
    default:
        return;
    }
}

void X11GlobalInput::updateModifiers() {
    ModifierKeys now;
    for (const ModifierKey key : std::as_const(m_heldModifiers))
        now |= key;
    if (now == m_modifiers)
        return;
    m_modifiers = now;
    if (onModifiersChanged)
        onModifiersChanged(now);
}

bool X11GlobalInput::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        // On X11, Qt's timestamp is the server time the raw event carries too.
        const auto time = quint32(static_cast<QInputEvent*>(event)->timestamp());
        if (!m_ownButtonTimes.contains(time)) {
            m_ownButtonTimes.append(time);
            if (m_ownButtonTimes.size() > 8)
                m_ownButtonTimes.removeFirst();
        }
    }
    return QObject::eventFilter(watched, event);
}

bool X11GlobalInput::qtDeliveredButtonAt(unsigned long time) const {
    return m_ownButtonTimes.contains(quint32(time));
}
