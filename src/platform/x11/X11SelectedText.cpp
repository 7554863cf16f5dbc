#include "platform/x11/X11SelectedText.h"

#include "platform/Log.h"
#include "platform/x11/X11ClipboardSnapshot.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11SelectionTransfer.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {
// Tells when Qt's own connection sees a property change on one of its windows.
class PropertyWatch : public QAbstractNativeEventFilter {
public:
    PropertyWatch(quint32 window, quint32 atom, std::function<void()> seen)
        : m_window(window), m_atom(atom), m_seen(std::move(seen)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !m_seen)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == m_window && notify->atom == m_atom)
                std::exchange(m_seen, nullptr)();
        }
        return false;
    }

private:
    quint32 m_window;
    quint32 m_atom;
    std::function<void()> m_seen;
};
} // namespace

X11SelectedText::X11SelectedText(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection ? connection : &X11Connection::shared()) {
    Display* display = m_connection->display();
    if (!display)
        return;
    m_primary = XA_PRIMARY;
    m_clipboard = XInternAtom(display, "CLIPBOARD", False);
    m_utf8 = XInternAtom(display, "UTF8_STRING", False);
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
    if (m_timeWatch)
        QCoreApplication::instance()->removeNativeEventFilter(m_timeWatch.get());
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
        if (notify.selection == m_primary) {
            m_primaryTakenSinceMouseDown = true;
        } else if (notify.selection == m_clipboard) {
            ++m_clipboardChanges;
            if (m_onClipboardTaken)
                std::exchange(m_onClipboardTaken, nullptr)();
        }
    }
}

void X11SelectedText::answerLater(Handler done, std::optional<QString> text) {
    QTimer::singleShot(0, this, [done = std::move(done), text = std::move(text)] { done(text); });
}

void X11SelectedText::readSelectedText(const ApplicationIdentity& app, Handler done) {
    if (!accessibilityReader || app.pid <= 0 || app.isOwnProcess) {
        readPrimary(std::move(done));
        return;
    }
    QPointer<X11SelectedText> self(this);
    accessibilityReader(app.pid,
                        [self, done = std::move(done)](std::optional<QString> text) mutable {
                            if (!self)
                                return;
                            if (text && !text->isEmpty())
                                self->answerLater(std::move(done), std::move(text));
                            else
                                self->readPrimary(std::move(done));
                        });
}

void X11SelectedText::readPrimary(Handler done) {
    if (!m_connection->isOpen()) {
        answerLater(std::move(done));
        return;
    }
    // Owner changes the application made before now have reached us after this round trip; one
    // already seen since the mouse-down needs none (a later mouse-down makes the reading stale for
    // its caller anyway).
    if (!m_primaryTakenSinceMouseDown)
        m_connection->sync();
    if (!m_primaryTakenSinceMouseDown) {
        answerLater(std::move(done));
        return;
    }
    readSelection(m_primary, m_utf8, ClockDeadline(clock, transferTimeoutMs), std::move(done));
}

void X11SelectedText::readSelection(unsigned long selection, unsigned long target,
                                    ClockDeadline deadline, Handler done) {
    auto* transfer = new X11SelectionTransfer(*m_connection, selection, target, this);
    transfer->start(
        deadline, maxTextBytes, [this, transfer, selection, target, deadline, done](auto data) {
            transfer->deleteLater();
            if (!data && target == m_utf8 &&
                transfer->failure() == X11SelectionTransfer::Failure::refused) {
                // An owner without UTF-8 may still give Latin-1.
                readSelection(selection, XA_STRING, deadline, done);
                return;
            }
            if (!data) {
                if (transfer->failure() == X11SelectionTransfer::Failure::tooLarge)
                    Log::line(
                        QStringLiteral("⚠️ Selected text ignored: larger than tovix reads"));
                done(std::nullopt);
                return;
            }
            const QString text = target == XA_STRING ? QString::fromLatin1(data->bytes)
                                                     : QString::fromUtf8(data->bytes);
            done(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        });
}

void X11SelectedText::copySelectedText(Handler done) {
    if (!m_connection->display() || !m_connection->hasXTest() || !m_connection->hasXFixes() ||
        m_copying) {
        answerLater(std::move(done));
        return;
    }
    m_copying = true;
    const auto finish = [this, done = std::move(done)](std::optional<QString> text) {
        m_copying = false;
        m_saved.reset();
        done(std::move(text));
    };
    m_connection->sync();
    auto* snapshot = new X11ClipboardSnapshot(*m_connection, this);
    snapshot->clock = clock;
    snapshot->start(saveTimeoutMs, maxClipboardBytes,
                    [this, snapshot, finish](std::unique_ptr<QMimeData> saved) {
                        snapshot->deleteLater();
                        if (!saved) {
                            // The keystroke would replace what could not be kept.
                            Log::line(QStringLiteral("⚠️ The clipboard could not be saved in "
                                                     "time; nothing was copied"));
                            finish(std::nullopt);
                            return;
                        }
                        m_saved = std::move(saved);
                        afterSave(finish);
                    });
}

void X11SelectedText::afterSave(Handler done) {
    Display* display = m_connection->display();
    if (!display) {
        done(std::nullopt);
        return;
    }
    const int changesBefore = m_clipboardChanges;
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(display, XK_c);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, c, True, CurrentTime);
    XTestFakeKeyEvent(display, c, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);

    // Whichever comes first: the application takes the clipboard, or the time is up.
    auto* waiting = new ClockTimer(clock, this);
    const auto taken = [this, waiting, done](bool copied) {
        waiting->stop();
        waiting->deleteLater();
        m_onClipboardTaken = nullptr;
        if (!copied) {
            done(std::nullopt); // nothing replaced the user's clipboard: nothing to give back
            return;
        }
        readSelection(
            m_clipboard, m_utf8, ClockDeadline(clock, transferTimeoutMs),
            [this, done](std::optional<QString> text) { restore([done, text] { done(text); }); });
    };
    connect(waiting, &ClockTimer::timeout, this, [taken] { taken(false); });
    if (m_clipboardChanges != changesBefore) {
        QTimer::singleShot(0, waiting, [taken] { taken(true); });
        return;
    }
    m_onClipboardTaken = [taken] { taken(true); };
    waiting->start(copyTimeoutMs);
}

void X11SelectedText::restore(std::function<void()> then) {
    // Called once, when Qt's time is fresh or the wait for it is over.
    auto handBack = std::make_shared<std::function<void()>>([this, then] {
        if (m_timeWatch) {
            QCoreApplication::instance()->removeNativeEventFilter(m_timeWatch.get());
            m_timeWatch.reset();
        }
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && m_saved)
            clipboard->setMimeData(m_saved.release());
        then();
    });
    Display* display = m_connection->display();
    if (!display || !m_connection->sharesQtDisplay()) {
        (*handBack)();
        return;
    }
    // Qt takes a selection with the server time of the last event its own windows saw; after
    // the user worked in other applications that time is older than the copy the application
    // just made, and the server would refuse the ownership. A property change on a window of
    // Qt's own, seen by Qt, brings its time up to now.
    if (!m_timeWindow) {
        m_timeWindow = std::make_unique<QWindow>();
        m_timeWindow->create();
    }
    const auto window = static_cast<quint32>(m_timeWindow->winId());
    const Atom atom = XInternAtom(display, "TOVIX_TIME", False);
    auto* fallback = new ClockTimer(clock, this);
    const auto once = [fallback, handBack] {
        if (!*handBack)
            return;
        fallback->deleteLater();
        std::exchange(*handBack, nullptr)();
    };
    connect(fallback, &ClockTimer::timeout, this, once);
    m_timeWatch = std::make_unique<PropertyWatch>(window, static_cast<quint32>(atom), [this, once] {
        QMetaObject::invokeMethod(this, once, Qt::QueuedConnection);
    });
    QCoreApplication::instance()->installNativeEventFilter(m_timeWatch.get());
    const unsigned char nothing = 0;
    XChangeProperty(display, window, atom, XA_INTEGER, 8, PropModeReplace, &nothing, 0);
    XFlush(display);
    fallback->start(transferTimeoutMs);
}
