#include "platform/x11/X11SelectionTransfer.h"

#include "platform/x11/X11Connection.h"

#include <QPointer>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>

namespace {
// Transfers that run at the same time use properties of their own; a few names serve them all.
constexpr int propertySlots = 8;
int nextSlot = 0;

qint64 itemSize(int format) {
    return format == 32 ? qint64(sizeof(long)) : format / 8;
}
} // namespace

QList<unsigned long> X11SelectionTransfer::Data::items32() const {
    QList<unsigned long> items;
    if (format != 32)
        return items;
    const auto* values = reinterpret_cast<const long*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size() / qsizetype(sizeof(long)); ++i)
        items.append(static_cast<unsigned long>(values[i]));
    return items;
}

X11SelectionTransfer::X11SelectionTransfer(X11Connection& connection, unsigned long selection,
                                           unsigned long target, QObject* parent)
    : QObject(parent), m_connection(connection), m_selection(selection), m_target(target) {
    connect(&m_deadline, &ClockTimer::timeout, this, [this] { finish(Failure::timedOut); });
    connect(&m_connection, &X11Connection::lost, this, [this] { finish(Failure::lost); });
}

X11SelectionTransfer::~X11SelectionTransfer() {
    if (m_listener)
        m_connection.removeListener(m_listener);
}

void X11SelectionTransfer::start(const ClockDeadline& deadline, qint64 maxBytes, Done done) {
    m_done = std::move(done);
    m_maxBytes = maxBytes;
    Display* display = m_connection.display();
    if (!display || deadline.hasExpired()) {
        QTimer::singleShot(
            0, this, [this, display] { finish(display ? Failure::timedOut : Failure::lost); });
        return;
    }
    m_window = m_connection.helperWindow();
    const QByteArray name = "TOVIX_SELECTION_" + QByteArray::number(nextSlot++ % propertySlots);
    m_property = XInternAtom(display, name.constData(), False);
    m_incr = XInternAtom(display, "INCR", False);
    // The listener may outlive this object inside one round of dispatching.
    QPointer<X11SelectionTransfer> self(this);
    m_listener = m_connection.addListener([self](XEvent& event) {
        if (self)
            self->handle(event);
    });
    m_deadline.setClock(deadline.clock());
    m_deadline.start(deadline.remainingMs());
    XDeleteProperty(display, m_window, m_property);
    XConvertSelection(display, m_selection, m_target, m_property, m_window, CurrentTime);
    XFlush(display);
}

void X11SelectionTransfer::handle(const XEvent& event) {
    if (m_finished)
        return;
    if (event.type == SelectionNotify && !m_incremental && event.xselection.requestor == m_window &&
        event.xselection.selection == m_selection && event.xselection.target == m_target) {
        if (event.xselection.property == None) {
            finish(Failure::refused);
            return;
        }
        if (event.xselection.property != m_property)
            return; // another transfer's answer
        unsigned long type = 0;
        int format = 0;
        QByteArray bytes;
        if (!take(&bytes, &type, &format))
            return;
        if (type == m_incr) {
            // Large answers come in chunks, each announced by a new value of the property;
            // deleting the announcement asks for the first chunk.
            m_incremental = true;
            m_data.type = None;
            return;
        }
        m_data = Data{type, format, bytes};
        finish(Failure::none);
        return;
    }
    if (event.type == PropertyNotify && m_incremental && event.xproperty.window == m_window &&
        event.xproperty.atom == m_property && event.xproperty.state == PropertyNewValue) {
        unsigned long type = 0;
        int format = 0;
        QByteArray chunk;
        if (!take(&chunk, &type, &format))
            return;
        if (chunk.isEmpty()) {
            finish(Failure::none);
            return;
        }
        m_data.type = type;
        m_data.format = format;
        m_data.bytes += chunk;
    }
}

bool X11SelectionTransfer::take(QByteArray* bytes, unsigned long* type, int* format) {
    Display* display = m_connection.display();
    if (!display) {
        finish(Failure::lost);
        return false;
    }
    // Never more than the cap allows, counted in the 32-bit units the request is made in.
    const qint64 room = m_maxBytes - m_data.bytes.size();
    const long units = long(std::clamp<qint64>(room / 4 + 1, 1, LONG_MAX / 4));
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, m_window, m_property, 0, units, True, AnyPropertyType,
                           &actualType, &actualFormat, &items, &after, &data);
    // Events read during the round trip wait in Xlib's queue.
    m_connection.dispatchLater();
    if (status != Success) {
        finish(Failure::refused);
        return false;
    }
    const qint64 size = qint64(items) * itemSize(actualFormat);
    if (data && size > 0)
        *bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    if (data)
        XFree(data);
    *type = actualType;
    *format = actualFormat;
    if (after > 0 || m_data.bytes.size() + bytes->size() > m_maxBytes) {
        finish(Failure::tooLarge);
        return false;
    }
    // An incremental answer states a lower bound of its size first.
    if (actualType == m_incr && actualFormat == 32 && items == 1 &&
        *reinterpret_cast<const long*>(bytes->constData()) > m_maxBytes) {
        finish(Failure::tooLarge);
        return false;
    }
    return true;
}

void X11SelectionTransfer::finish(Failure failure) {
    if (m_finished)
        return;
    m_finished = true;
    m_failure = failure;
    m_deadline.stop();
    if (m_listener) {
        m_connection.removeListener(m_listener);
        m_listener = 0;
    }
    if (Display* display = m_connection.display(); display && m_property) {
        // An owner still sending chunks gives up once nobody takes them.
        XDeleteProperty(display, m_window, m_property);
        XFlush(display);
    }
    Done done = std::move(m_done);
    std::optional<Data> result;
    if (failure == Failure::none)
        result = std::move(m_data);
    if (done)
        done(std::move(result));
}
