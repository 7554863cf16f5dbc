// Peers that never answer or never stop: an application on the accessibility bus that takes every
// call and answers none, an X client that owns the clipboard and ignores every request, and one
// that hands over the primary selection in pieces for ever. Each reading gives up within its
// deadline or its cap while the event loop keeps turning.
#include "support/AccessibilityBus.h"
#include "support/Answer.h"

#include "platform/x11/AtSpiBus.h"
#include "platform/x11/AtSpiFileManagerBridge.h"
#include "platform/x11/AtSpiTextReader.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11SelectedText.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// Counts the event loop's turns through a fast timer while an operation runs.
class LoopWatch {
public:
    LoopWatch() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestGap = std::max(m_longestGap, now - m_last);
            m_last = now;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start(5);
    }
    int ticks() const { return m_ticks; }
    qint64 elapsed() const { return m_clock.elapsed(); }
    qint64 longestGap() const { return std::max(m_longestGap, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    int m_ticks = 0;
};

// Takes every call and answers none.
class SilentObject : public QDBusVirtualObject {
public:
    int calls = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++calls;
        return true;
    }
};

// An X client of its own that owns a selection: silent, or handing over text in pieces.
class SelectionOwner {
public:
    enum class Mode { silent, pieces };

    SelectionOwner(Mode mode, const char* selection, QByteArray piece, int pieces)
        : m_mode(mode), m_piece(std::move(piece)), m_pieces(pieces) {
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
        if (m_mode == Mode::pieces) {
            m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display),
                                                           QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { serve(); });
        }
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
                if (request.target == m_utf8) {
                    // Announced small, then sent piece by piece as each is taken.
                    m_requestor = request.requestor;
                    m_property = request.property;
                    XSelectInput(m_display, m_requestor, PropertyChangeMask);
                    const long announced = 1000;
                    XChangeProperty(m_display, m_requestor, m_property, m_incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&announced), 1);
                    answer.property = request.property;
                    m_left = m_pieces;
                }
                XSendEvent(m_display, request.requestor, False, NoEventMask,
                           reinterpret_cast<XEvent*>(&answer));
            } else if (event.type == PropertyNotify && event.xproperty.window == m_requestor &&
                       event.xproperty.atom == m_property &&
                       event.xproperty.state == PropertyDelete) {
                const bool last = m_left == 0;
                const QByteArray piece = last ? QByteArray() : m_piece;
                if (m_left > 0)
                    --m_left;
                XChangeProperty(m_display, m_requestor, m_property, m_utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(piece.constData()),
                                int(piece.size()));
                m_sent += piece.size();
                if (last)
                    m_requestor = None;
            }
            XFlush(m_display);
        }
    }

    Mode m_mode;
    QByteArray m_piece;
    int m_pieces; // negative: without end
    int m_left = 0;
    Display* m_display = nullptr;
    Atom m_selection = None, m_utf8 = None, m_incr = None;
    Window m_window = None, m_requestor = None;
    Atom m_property = None;
    qint64 m_sent = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
} // namespace

class HungPeersTest : public QObject {
    Q_OBJECT
    QProcess m_launcher;
    SilentObject m_silent;
    QDBusConnection m_peer{QString()};

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus (run through dbus-run-session)");
        QVERIFY(AccessibilityBus::startLauncher(m_launcher));
        QTRY_VERIFY_WITH_TIMEOUT(AccessibilityBus::isUp(), 10000);
        // An application of this process on the accessibility bus that never answers.
        m_peer = AccessibilityBus::connectApplication(QStringLiteral("hung-peer"));
        QVERIFY(m_peer.isConnected());
        QVERIFY(
            m_peer.registerVirtualObject(AtSpiBus::rootPath, &m_silent, QDBusConnection::SubPath));
        const QString error = AccessibilityBus::embed(m_peer);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("hung-peer"));
        AccessibilityBus::stopLauncher(m_launcher);
    }

    void selectedTextFromAHungApplication() {
        AtSpiTextReader reader;
        QTRY_VERIFY(reader.isAvailable());
        LoopWatch loop;
        const auto text = awaitAnswer<std::optional<QString>>([&reader](auto done) {
            reader.readSelectedText(QCoreApplication::applicationPid(), done);
        });
        QVERIFY(text.has_value());   // an answer came ...
        QVERIFY(!text->has_value()); // ... and it is nothing
        QVERIFY(m_silent.calls > 0);
        QVERIFY(loop.ticks() > 0);
        qInfo("selection read gave up after %lld ms (deadline %d ms); longest stall %lld ms",
              loop.elapsed(), reader.timeoutMs, loop.longestGap());
    }

    void fileSelectionOfAHungFileManager() {
        AtSpiFileManagerBridge bridge([] { return QCoreApplication::applicationPid(); });
        bridge.timeoutMs = 300;
        const int callsBefore = m_silent.calls;
        LoopWatch loop;
        const auto paths = awaitAnswer<std::optional<QStringList>>(
            [&bridge](auto done) { bridge.readSelectedPaths(done); });
        QVERIFY(paths.has_value());
        QVERIFY(!paths->has_value());
        QVERIFY(m_silent.calls > callsBefore);
        // A 300 ms wait with the loop turning every 5 ms.
        QVERIFY(loop.ticks() >= 10);
        qInfo("file selection read gave up after %lld ms (deadline %d ms); longest stall %lld ms",
              loop.elapsed(), bridge.timeoutMs, loop.longestGap());
    }

    void copyWithAHungClipboardOwnerLeavesItsClipboard() {
        SelectionOwner owner(SelectionOwner::Mode::silent, "CLIPBOARD", {}, 0);
        QVERIFY(owner.owns());
        X11SelectedText text;
        text.saveTimeoutMs = 300;
        LoopWatch loop;
        const auto copied = awaitAnswer<std::optional<QString>>(
            [&text](auto done) { text.copySelectedText(done); });
        QVERIFY(copied.has_value());
        QVERIFY(!copied->has_value());
        QVERIFY(loop.ticks() >= 10);
        // No keystroke was sent: the clipboard still belongs to its owner.
        X11Connection::shared().sync();
        QVERIFY(owner.owns());
        qInfo("clipboard save gave up after %lld ms (deadline %d ms); longest stall %lld ms",
              loop.elapsed(), text.saveTimeoutMs, loop.longestGap());
    }

    void primarySelectionInPieces_data() {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("read");
        QTest::newRow("three pieces") << 3 << true;
        QTest::newRow("pieces without end") << -1 << false;
    }
    void primarySelectionInPieces() {
        QFETCH(int, pieces);
        QFETCH(bool, read);
        X11SelectedText text;
        text.maxTextBytes = 1 << 20;
        text.transferTimeoutMs = 10000;
        const QByteArray piece(64 * 1024, 'a');
        SelectionOwner owner(SelectionOwner::Mode::pieces, "PRIMARY", piece, pieces);
        QVERIFY(owner.owns());
        LoopWatch loop;
        const auto selected = awaitAnswer<std::optional<QString>>(
            [&text](auto done) { text.readSelectedText(done); }, 15000);
        QVERIFY(selected.has_value());
        if (read) {
            QCOMPARE(selected->value_or(QString()), QString::fromLatin1(piece.repeated(3)));
        } else {
            QVERIFY(!selected->has_value());
            // Stopped at the cap, not at the deadline.
            QVERIFY(owner.sent() <= text.maxTextBytes + 2 * piece.size());
            QVERIFY(loop.elapsed() < text.transferTimeoutMs);
        }
        QVERIFY(loop.ticks() > 0);
    }
};

int main(int argc, char** argv) {
    AccessibilityBus::ensurePrivateSessionBus(argc, argv);
    QApplication app(argc, argv);
    HungPeersTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "HungPeersTest.moc"
