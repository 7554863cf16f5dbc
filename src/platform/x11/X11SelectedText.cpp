#include "platform/x11/X11SelectedText.h"

#include "platform/x11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <climits>
#include <memory>

namespace {
// Sees the property change that refreshQtServerTime() makes, as Qt's own connection reads it.
class PropertyWatch : public QAbstractNativeEventFilter {
public:
    PropertyWatch(quint32 window, quint32 atom) : m_window(window), m_atom(atom) {}
    bool seen = false;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == m_window && notify->atom == m_atom)
                seen = true;
        }
        return false;
    }

private:
    quint32 m_window;
    quint32 m_atom;
};

std::unique_ptr<QMimeData> snapshot(const QMimeData* source) {
    auto copy = std::make_unique<QMimeData>();
    if (!source)
        return copy;
    for (const QString& format : source->formats()) {
        // Qt's own image format is a decoded image, not bytes: it is carried as an image below.
        if (format == QLatin1String("application/x-qt-image"))
            continue;
        copy->setData(format, source->data(format));
    }
    if (source->hasImage())
        copy->setImageData(source->imageData());
    return copy;
}
} // namespace

X11SelectedText::X11SelectedText(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection ? connection : &X11Connection::shared()) {
    Display* display = m_connection->display();
    if (!display)
        return;
    m_primary = XA_PRIMARY;
    m_clipboard = XInternAtom(display, "CLIPBOARD", False);
    if (m_connection->hasXFixes()) {
        XFixesSelectSelectionInput(display, m_connection->helperWindow(), m_primary,
                                   XFixesSetSelectionOwnerNotifyMask);
        XFixesSelectSelectionInput(display, m_connection->helperWindow(), m_clipboard,
                                   XFixesSetSelectionOwnerNotifyMask);
    }
    m_connection->retainRawInput();
    m_listener = m_connection->addListener([this](XEvent& event) { handle(event); });
}

X11SelectedText::~X11SelectedText() {
    if (m_listener) {
        m_connection->removeListener(m_listener);
        m_connection->releaseRawInput();
    }
}

void X11SelectedText::handle(const XEvent& event) {
    if (event.type == GenericEvent && event.xcookie.extension == m_connection->xiOpcode() &&
        event.xcookie.evtype == XI_RawButtonPress && event.xcookie.data &&
        static_cast<const XIRawEvent*>(event.xcookie.data)->detail == Button1) {
        m_primaryTakenSinceMouseDown = false;
        return;
    }
    if (m_connection->hasXFixes() &&
        event.type == m_connection->xfixesEventBase() + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.owner == None)
            return;
        if (notify.selection == m_primary)
            m_primaryTakenSinceMouseDown = true;
        else if (notify.selection == m_clipboard)
            ++m_clipboardChanges;
    }
}

std::optional<QString> X11SelectedText::selectedText() {
    if (accessibilityReader) {
        if (auto text = accessibilityReader(); text && !text->isEmpty())
            return text;
    }
    if (!m_connection->isOpen())
        return std::nullopt;
    // Owner changes the application made before now have reached us after this round trip.
    m_connection->sync();
    if (!m_primaryTakenSinceMouseDown)
        return std::nullopt;
    return readSelection(m_primary);
}

std::optional<QString> X11SelectedText::copySelectedText() {
    Display* display = m_connection->display();
    if (!display || !m_connection->hasXTest())
        return std::nullopt;
    m_connection->sync();
    QClipboard* clipboard = QGuiApplication::clipboard();
    std::unique_ptr<QMimeData> saved = clipboard ? snapshot(clipboard->mimeData()) : nullptr;
    const int changesBefore = m_clipboardChanges;

    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(display, XK_c);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, c, True, CurrentTime);
    XTestFakeKeyEvent(display, c, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);

    // Wait for the application to take the clipboard, at most copyTimeoutMs.
    const int fixesNotify = m_connection->xfixesEventBase() + XFixesSelectionNotify;
    const unsigned long clipboardAtom = m_clipboard;
    XEvent event;
    const bool copied =
        m_connection->hasXFixes() &&
        (m_clipboardChanges != changesBefore ||
         m_connection->waitForEvent(
             [fixesNotify, clipboardAtom](const XEvent& e) {
                 const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
                 return e.type == fixesNotify && n.selection == clipboardAtom && n.owner != None;
             },
             &event, copyTimeoutMs));
    if (!copied)
        return std::nullopt; // nothing replaced the user's clipboard: nothing to give back

    std::optional<QString> text = readSelection(m_clipboard);
    if (clipboard && saved) {
        refreshQtServerTime();
        clipboard->setMimeData(saved.release());
    }
    return text;
}

void X11SelectedText::refreshQtServerTime() {
    // Qt takes a selection with the server time of the last event its own windows saw; after
    // the user worked in other applications that time is older than the copy the application
    // just made, and the server would refuse the ownership. A property change on a window of
    // Qt's own, seen by Qt, brings its time up to now.
    Display* display = m_connection->display();
    if (!display || !m_connection->sharesQtDisplay())
        return;
    if (!m_timeWindow) {
        m_timeWindow = std::make_unique<QWindow>();
        m_timeWindow->create();
    }
    const auto window = static_cast<quint32>(m_timeWindow->winId());
    const Atom atom = XInternAtom(display, "TOVIX_TIME", False);
    PropertyWatch watch(window, static_cast<quint32>(atom));
    QCoreApplication::instance()->installNativeEventFilter(&watch);
    const unsigned char nothing = 0;
    XChangeProperty(display, window, atom, XA_INTEGER, 8, PropModeReplace, &nothing, 0);
    XFlush(display);
    QDeadlineTimer deadline(transferTimeoutMs);
    while (!watch.seen && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    QCoreApplication::instance()->removeNativeEventFilter(&watch);
}

std::optional<QString> X11SelectedText::readSelection(unsigned long selection) {
    Display* display = m_connection->display();
    if (!display)
        return std::nullopt;
    const Window window = m_connection->helperWindow();
    const Atom property = XInternAtom(display, "TOVIX_SELECTION", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);

    auto request = [&](Atom target) -> bool {
        XDeleteProperty(display, window, property);
        XConvertSelection(display, selection, target, property, window, CurrentTime);
        XEvent event;
        const bool answered = m_connection->waitForEvent(
            [window, selection](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window &&
                       e.xselection.selection == selection;
            },
            &event, transferTimeoutMs);
        return answered && event.xselection.property != None;
    };
    Atom target = utf8;
    if (!request(target)) {
        target = XA_STRING;
        if (!request(target))
            return std::nullopt;
    }

    auto take = [&](Atom* type) -> std::optional<QByteArray> {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType,
                               &actualType, &format, &items, &after, &data) != Success)
            return std::nullopt;
        QByteArray bytes;
        if (data && format == 8)
            bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(items));
        if (data)
            XFree(data);
        *type = actualType;
        return bytes;
    };

    Atom type = None;
    std::optional<QByteArray> bytes = take(&type);
    if (!bytes)
        return std::nullopt;
    if (type == incr) {
        // Large selections arrive in pieces, each announced by a new value of the property.
        QByteArray whole;
        for (;;) {
            XEvent event;
            const bool more = m_connection->waitForEvent(
                [window, property](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window &&
                           e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
                },
                &event, transferTimeoutMs);
            if (!more)
                return std::nullopt;
            Atom pieceType = None;
            const std::optional<QByteArray> piece = take(&pieceType);
            if (!piece)
                return std::nullopt;
            if (piece->isEmpty())
                break;
            whole += *piece;
        }
        bytes = whole;
    }
    const QString text =
        target == XA_STRING ? QString::fromLatin1(*bytes) : QString::fromUtf8(*bytes);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
