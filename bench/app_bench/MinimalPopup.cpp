// The yardstick of app_bench's quick-actions figures: the least a Qt program does to offer
// something beside a selection made in another application. It watches the left button on the
// whole screen as tovix does (XInput2 raw events on Qt's own connection); on a mouse-up it waits
// the same 150 ms, reads PRIMARY and, when that holds text, shows a small frameless window of the
// same kind as tovix's menu beside the pointer.
//
// It acts on the first mouse-up after an "ARM" line on its standard input, which it answers with
// "ARMED", and prints "SHOWN <nanoseconds>" on the monotonic clock once the window is on screen.
// Every line it reads hides the window.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
// Xlib's macro would hide Qt's event type of the same name.
#undef Expose

#include "common/MonotonicClock.h"

#include <cstdio>
#include <functional>
#include <unistd.h>
#include <utility>

namespace {
constexpr int settleMs = 150;

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Calls `released` for every release of the left button anywhere on the screen.
class ButtonWatch : public QAbstractNativeEventFilter {
public:
    ButtonWatch(int opcode, std::function<void()> released)
        : m_opcode(opcode), m_released(std::move(released)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return false;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE)
            return false;
        if (reinterpret_cast<const xcb_input_raw_button_release_event_t*>(event)->detail == 1)
            m_released();
        return false;
    }

private:
    int m_opcode;
    std::function<void()> m_released;
};

// Notes when its window is next on screen.
class ShownWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && waiting)
            if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed()) {
                waiting = false;
                std::printf("SHOWN %lld\n", monotonicNs());
                std::fflush(stdout);
            }
        return false;
    }

public:
    bool waiting = false;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    int opcode = 0, event = 0, error = 0;
    if (!display || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return 1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);

    QLabel popup(QStringLiteral("Explain"));
    popup.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus);
    popup.setAttribute(Qt::WA_ShowWithoutActivating);
    popup.setMargin(8);
    popup.winId();
    ShownWatch shown;
    popup.windowHandle()->installEventFilter(&shown);

    bool armed = false;
    ButtonWatch watch(opcode, [&] {
        if (!std::exchange(armed, false))
            return;
        QTimer::singleShot(settleMs, &popup, [&] {
            if (QGuiApplication::clipboard()->text(QClipboard::Selection).isEmpty())
                return;
            popup.move(QCursor::pos() + QPoint(10, 10));
            shown.waiting = true;
            popup.show();
        });
    });
    app.installNativeEventFilter(&watch);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char lines[256];
        const ssize_t n = ::read(STDIN_FILENO, lines, sizeof lines);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        popup.hide();
        if (QByteArray(lines, int(n)).contains("ARM\n")) {
            armed = true;
            say("ARMED");
        }
    });
    return QApplication::exec();
}
