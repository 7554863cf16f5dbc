#pragma once

// Include after the Qt headers (Xlib defines short macro names).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// An X client of its own that owns a selection: silent, handing over text in chunks, or offering
// formats (a MIME type and its bytes each) that it hands over whole.
class SelectionOwner {
public:
    enum class Mode { silent, chunks, formats };
    using Formats = QList<std::pair<QByteArray, QByteArray>>;

    SelectionOwner(Mode mode, const char* selection, QByteArray chunk, int chunks)
        : m_mode(mode), m_chunk(std::move(chunk)), m_chunks(chunks) {
        own(selection);
    }
    SelectionOwner(const char* selection, Formats formats)
        : m_mode(Mode::formats), m_chunks(0), m_formats(std::move(formats)) {
        own(selection);
    }
    ~SelectionOwner() {
        m_notifier.reset();
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool owns() const {
        return m_display && XGetSelectionOwner(m_display, m_selection) == m_window;
    }
    qint64 sent() const { return m_sent; }

private:
    void own(const char* selection) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_selection = XInternAtom(m_display, selection, False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        m_window =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, m_selection, m_window, CurrentTime);
        XSync(m_display, False);
        if (m_mode != Mode::silent) {
            m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display),
                                                           QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { serve(); });
        }
    }

    // The property a request for one of the offered formats (or for the list of them) is
    // answered in; None when the format is not offered.
    Atom answerFormats(const XSelectionRequestEvent& request) {
        if (request.property == None)
            return None;
        std::vector<Atom> targets{XInternAtom(m_display, "TARGETS", False)};
        for (const auto& [type, bytes] : m_formats) {
            const Atom target = XInternAtom(m_display, type.constData(), False);
            if (request.target == target) {
                XChangeProperty(
                    m_display, request.requestor, request.property, target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
                m_sent += bytes.size();
                return request.property;
            }
            targets.push_back(target);
        }
        if (request.target != targets.front())
            return None;
        XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(targets.data()),
                        int(targets.size()));
        return request.property;
    }

    void serve() {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent answer{};
                answer.type = SelectionNotify;
                answer.requestor = request.requestor;
                answer.selection = request.selection;
                answer.target = request.target;
                answer.time = request.time;
                answer.property = None;
                if (m_mode == Mode::formats) {
                    answer.property = answerFormats(request);
                } else if (request.target == m_utf8) {
                    // Announced small, then sent chunk by chunk as each is taken.
                    m_requestor = request.requestor;
                    m_property = request.property;
                    XSelectInput(m_display, m_requestor, PropertyChangeMask);
                    const long announced = 1000;
                    XChangeProperty(m_display, m_requestor, m_property, m_incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&announced), 1);
                    answer.property = request.property;
                    m_left = m_chunks;
                }
                XSendEvent(m_display, request.requestor, False, NoEventMask,
                           reinterpret_cast<XEvent*>(&answer));
            } else if (event.type == PropertyNotify && event.xproperty.window == m_requestor &&
                       event.xproperty.atom == m_property &&
                       event.xproperty.state == PropertyDelete) {
                const bool last = m_left == 0;
                const QByteArray chunk = last ? QByteArray() : m_chunk;
                if (m_left > 0)
                    --m_left;
                XChangeProperty(m_display, m_requestor, m_property, m_utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(chunk.constData()),
                                int(chunk.size()));
                m_sent += chunk.size();
                if (last)
                    m_requestor = None;
            }
            XFlush(m_display);
        }
    }

    Mode m_mode;
    QByteArray m_chunk;
    int m_chunks; // negative: without end
    int m_left = 0;
    Display* m_display = nullptr;
    Atom m_selection = None, m_utf8 = None, m_incr = None;
    Window m_window = None, m_requestor = None;
    Atom m_property = None;
    qint64 m_sent = 0;
    Formats m_formats;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
