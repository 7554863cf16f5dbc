// The X11 layer on a real server: the focused application without a window manager, the copy
// keystroke with the user's clipboard given back in every format, and a display that goes away.
#include "capture/TestClient.h"
#include "support/Answer.h"
#include "support/HostilePictures.h"
#include "support/LoopWatch.h"
#include "support/PipeReleaser.h"

#include "platform/GlobalInput.h"
#include "platform/imaging/PictureDecoder.h"
#include "platform/x11/X11ActiveWindow.h"
#include "platform/x11/X11Capabilities.h"
#include "platform/x11/X11ClipboardSnapshot.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11GlobalInput.h"
#include "platform/x11/X11Hotkeys.h"
#include "platform/x11/X11SelectedText.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "support/X11SelectionOwner.h"

#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
bool drag(int x1, int y, int x2) {
    return xdotool({"mousemove", QString::number(x1), QString::number(y), "sleep", "0.1",
                    "mousedown", "1", "sleep", "0.1", "mousemove", QString::number(x2),
                    QString::number(y), "sleep", "0.1", "mouseup", "1"});
}

// Goes away when pressed, as a popover does when an action in it is picked.
class HidesOnPress : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { hide(); }
};

std::optional<QString> selected(X11SelectedText& text) {
    return awaitAnswer<std::optional<QString>>(
               [&text](auto done) { text.readSelectedText(ApplicationIdentity{}, done); })
        .value_or(std::nullopt);
}

std::optional<QString> copied(X11SelectedText& text) {
    return awaitAnswer<std::optional<QString>>([&text](auto done) { text.copySelectedText(done); })
        .value_or(std::nullopt);
}

bool focus(unsigned long window) {
    return xdotool({"windowfocus", "--sync", QString::number(window)});
}

// The copy a snapshot takes of the clipboard, or null when none came.
std::unique_ptr<QMimeData> snapshotOf(int timeoutMs) {
    X11ClipboardSnapshot snapshot(X11Connection::shared());
    std::optional<std::unique_ptr<QMimeData>> copy;
    snapshot.start(timeoutMs, 1 << 20,
                   [&copy](std::unique_ptr<QMimeData> taken) { copy = std::move(taken); });
    if (!QTest::qWaitFor([&copy] { return copy.has_value(); }, timeoutMs + 10000))
        return nullptr;
    return std::move(*copy);
}
} // namespace

class X11PlatformTest : public QObject {
    Q_OBJECT
    TestClient m_browser; // owns a clipboard of several formats at start
    TestClient m_editor;
    QLineEdit* m_own = nullptr;

private slots:
    void initTestCase() {
        QVERIFY(X11Capabilities::probe().ok);
        QVERIFY(
            m_browser.start(CAPTURE_TEST_CLIENT, {"-name", "chromium", "--own-clipboard", "--text",
                                                  "copy me please", "--place", "50,50,600,60"}));
        QVERIFY(m_editor.start(CAPTURE_TEST_CLIENT, {"-name", "gedit", "--text", "unselected",
                                                     "--place", "50,200,600,60"}));
        m_own = new QLineEdit(QStringLiteral("ours"));
        m_own->setWindowFlag(Qt::FramelessWindowHint);
        m_own->setGeometry(50, 400, 600, 60);
        m_own->show();
        QVERIFY(waitExposed(m_own));
    }

    void cleanupTestCase() { delete m_own; }

    void focusedApplicationWithoutAndWithAWindowManager() {
        X11ActiveWindow active;
        QVERIFY(focus(m_editor.windowId()));
        std::optional<ApplicationIdentity> app = active.frontmostApplication();
        QVERIFY(app);
        QCOMPARE(app->wmInstance, QStringLiteral("gedit"));
        QVERIFY(app->pid > 0);
        QVERIFY(!app->isOwnProcess);

        QVERIFY(focus(m_own->winId()));
        app = active.frontmostApplication();
        QVERIFY(app);
        QVERIFY(app->isOwnProcess);

        // A window manager's _NET_ACTIVE_WINDOW wins over the input focus.
        Display* display = X11Connection::shared().display();
        const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        const unsigned long browser = m_browser.windowId();
        XChangeProperty(display, DefaultRootWindow(display), activeAtom, XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&browser), 1);
        XSync(display, False);
        app = active.frontmostApplication();
        XDeleteProperty(display, DefaultRootWindow(display), activeAtom);
        XSync(display, False);
        QVERIFY(app);
        QCOMPARE(app->wmInstance, QStringLiteral("chromium"));
    }

    void copyKeystrokeGivesTheClipboardBackInEveryFormat() {
        // The client owned its clipboard before it said it was ready.
        X11SelectedText text;
        // The client answers at its own pace on a busy machine: every wait for it ends at its
        // answer, within a generous bound.
        text.copyTimeoutMs = text.saveTimeoutMs = text.transferTimeoutMs = 10000;
        QVERIFY(focus(m_browser.windowId()));
        QVERIFY(drag(55, 80, 640));
        // The client has handled the whole drag once it offers its selection.
        const QString selected =
            m_browser.waitForLine(QStringLiteral("PRIMARY ")).value_or(QString());
        QVERIFY(!selected.isEmpty());

        QCOMPARE(copied(text).value_or(QString()), selected);

        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), QStringLiteral("saved text"));
        QVERIFY(data->html().contains(QStringLiteral("<b>saved</b>")));
        QVERIFY(data->hasImage());
        QCOMPARE(qvariant_cast<QImage>(data->imageData()).size(), QSize(32, 16));
        QCOMPARE(data->data(QStringLiteral("application/x-tovix-test")),
                 QByteArray("private\0bytes", 13));
    }

    void nothingCopiedLeavesTheClipboardAlone() {
        auto* mine = new QMimeData;
        mine->setText(QStringLiteral("the user's own"));
        QGuiApplication::clipboard()->setMimeData(mine);
        X11SelectedText text;
        text.copyTimeoutMs = 300;
        // An application that copies nothing: our own line edit has no selection.
        m_own->deselect();
        QVERIFY(focus(m_own->winId()));
        QVERIFY(!copied(text));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
    }

    // The picture of a clipboard that is kept to be given back: its bytes as offered, and its
    // picture decoded off the main thread so that every image format can be offered again. An SVG
    // one reaches nothing outside itself.
    void clipboardPicturesAreKeptWithoutReachingOutside_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("color");
        QTest::newRow("png") << QByteArray("image/png") << QSize(40, 20) << QColor(Qt::red);
        QTest::newRow("svg naming a pipe")
            << QByteArray("image/svg+xml") << QSize(120, 60) << QColor(Qt::blue);
    }
    void clipboardPicturesAreKeptWithoutReachingOutside() {
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(QColor, color);
        QTemporaryDir folder;
        const QString pipe = folder.filePath(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        PipeReleaser releaser(pipe);
        const QByteArray bytes =
            format == "image/png" ? HostilePictures::png(size, color) : svgNamingPipe(pipe);
        SelectionOwner owner("CLIPBOARD", {{format, bytes}});
        QVERIFY(owner.owns());
        // Once Qt knows the clipboard is no longer ours (an earlier case left it ours).
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());

        LoopWatch loop;
        const std::unique_ptr<QMimeData> copy = snapshotOf(5000);
        QVERIFY(copy);
        QCOMPARE(copy->data(QString::fromLatin1(format)), bytes);
        QVERIFY(copy->hasImage());
        const QImage image = qvariant_cast<QImage>(copy->imageData());
        QCOMPARE(image.size(), size);
        QCOMPARE(image.pixelColor(size.width() / 2, size.height() / 2), color);
        QCOMPARE(releaser.readersFound(), 0);
        QVERIFY(loop.ticks() > 0);
    }

    // Drawing a picture can take minutes: one not decoded by the deadline is kept as its bytes
    // only, and the copy (and the copy keystroke that waits for it) comes in time.
    void clipboardPictureNotDecodedInTimeIsKeptAsBytes() {
        const QByteArray bytes = HostilePictures::longDrawingSvg();
        SelectionOwner owner("CLIPBOARD", {{"image/svg+xml", bytes}});
        QVERIFY(owner.owns());
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());

        LoopWatch loop;
        const std::unique_ptr<QMimeData> copy = snapshotOf(500);
        QVERIFY(copy);
        QCOMPARE(copy->data(QStringLiteral("image/svg+xml")), bytes);
        QVERIFY(!copy->hasImage());
        QVERIFY(loop.ticks() > 0);
        // Nor is the picture drawn on once the copy has gone without it.
        QTRY_COMPARE(PictureDecoder::shared().channel(PictureDecoder::Lane::user).processId(), 0);
    }

    // A cold decoder (seconds to start on a loaded machine) takes none of the copy's time: the
    // picture's deadline counts once the decoder has it, and the picture is decoded.
    void clipboardPictureOfAColdDecoderIsDecoded() {
        QTemporaryDir folder;
        const QString pipe = folder.filePath(QStringLiteral("start"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        PictureDecoder::shared().stop();
        DecoderChannel::Options held = PictureDecoder::defaultOptions();
        held.arguments += {QStringLiteral("--hold-start"), pipe};
        PictureDecoder::shared().setOptions(held);
        const auto restore = qScopeGuard([] {
            PictureDecoder::shared().stop();
            PictureDecoder::shared().setOptions(PictureDecoder::defaultOptions());
        });
        const QByteArray bytes = HostilePictures::png({40, 20}, Qt::red);
        SelectionOwner owner("CLIPBOARD", {{"image/png", bytes}});
        QVERIFY(owner.owns());
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());

        constexpr int timeoutMs = 500;
        X11ClipboardSnapshot snapshot(X11Connection::shared());
        std::optional<std::unique_ptr<QMimeData>> copy;
        QElapsedTimer clock;
        clock.start();
        snapshot.start(timeoutMs, 1 << 20,
                       [&copy](std::unique_ptr<QMimeData> taken) { copy = std::move(taken); });
        QTRY_VERIFY(PictureDecoder::shared().channel(PictureDecoder::Lane::user).processId() != 0);
        // Well past the copy's deadline, the decoder has not started yet.
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 3 * timeoutMs, 60000);
        QVERIFY(!copy.has_value());
        // Opened once the decoder waits at the other end (never blocking: a decoder that was
        // ended has no end open).
        int start = -1;
        QTRY_VERIFY_WITH_TIMEOUT((start = ::open(QFile::encodeName(pipe).constData(),
                                                 O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                                 60000);
        QCOMPARE(::write(start, "go", 2), 2);
        ::close(start);
        QTRY_VERIFY_WITH_TIMEOUT(copy.has_value(), 60000);
        QVERIFY(*copy);
        QCOMPARE((*copy)->data(QStringLiteral("image/png")), bytes);
        QVERIFY((*copy)->hasImage());
        QCOMPARE(qvariant_cast<QImage>((*copy)->imageData()).size(), QSize(40, 20));
    }

    void primarySelectionCountsOnlyWhenTakenAfterTheMouseDown() {
        X11SelectedText text;
        // Watches the same connection: once it has had the mouse-down, so has the reading.
        X11GlobalInput input;
        int presses = 0;
        input.onMouse = [&presses](const GlobalMouseEvent& event) {
            presses += event.kind == GlobalMouseEvent::Kind::leftDown;
        };
        QVERIFY(input.start());
        const auto stop = qScopeGuard([&input] { input.stop(); });
        QVERIFY(focus(m_editor.windowId()));
        // The browser's selection from before is still the primary selection: it is not news.
        QVERIFY(xdotool({"mousemove", "600", "230", "sleep", "0.1", "click", "1"}));
        QTRY_COMPARE(presses, 1);
        QVERIFY(!selected(text));
        QVERIFY(drag(55, 230, 640));
        QTRY_COMPARE(selected(text).value_or(QString()), QStringLiteral("unselected"));
    }

    void displayThatGoesAwayEndsOnlyItsConnection() {
        QProcess server;
        server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "640x480x24",
                                              "-nolisten", "tcp", "+extension", "XInputExtension"});
        QVERIFY(server.waitForStarted(Patience::processMs));
        QTRY_VERIFY(server.canReadLine());
        const QString display =
            QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();

        X11Connection connection(display);
        QVERIFY2(connection.isOpen(), qPrintable(connection.lastError()));
        X11GlobalInput input(&connection);
        QString lostReason;
        input.onLost = [&](const QString& reason) { lostReason = reason; };
        QVERIFY(input.start());
        X11Hotkeys hotkeys(&connection);
        QCOMPARE(hotkeys.grab(1, 0xffc2 /* F5 */, ModifierKey::option), 0);
        X11ActiveWindow active(&connection);
        X11SelectedText text(&connection);
        QSignalSpy lost(&connection, &X11Connection::lost);

        server.kill();
        server.waitForFinished(Patience::processMs);
        QTRY_COMPARE(lost.size(), 1);
        QVERIFY(!connection.isOpen());
        QVERIFY(!input.isRunning());
        QCOMPARE(lostReason, QStringLiteral("the X display connection was lost"));
        QCOMPARE(hotkeys.grab(2, 0xffc3, ModifierKey::option), X11Hotkeys::noDisplayStatus);
        QVERIFY(!active.frontmostApplication());
        QVERIFY(!selected(text));
        QVERIFY(!copied(text));
        QVERIFY(!input.start());
        QVERIFY(!X11Capabilities::probe(&connection).ok);

        // Our own display is untouched.
        QVERIFY(X11Connection::shared().isOpen());
        QVERIFY(X11ActiveWindow().frontmostApplication());
    }

    // A click that makes our window go away at once (a pick in a popover) is still a click on
    // our window, however late the raw event is looked at: the main thread is busy while the
    // click happens, so Qt may take the press, and the window down, before the raw event is read.
    void clickThatHidesOurWindowIsStillOurs() {
        X11GlobalInput input;
        QList<GlobalMouseEvent> events;
        input.onMouse = [&](const GlobalMouseEvent& event) { events.append(event); };
        QVERIFY(input.start());

        for (int attempt = 0; attempt < 3; ++attempt) {
            HidesOnPress window;
            window.setGeometry(200, 200, 160, 80);
            window.show();
            QVERIFY(waitExposed(&window));
            QVERIFY(xdotool({"mousemove", "280", "240"}));
            QTest::qWait(50);
            // Without waiting, so that nothing is left to read our connection on its own.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            events.clear();
            // Blocks the main thread until the click is over, so both connections hold it.
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"click", "1"}), 0);
            // Qt first, as on a loaded desktop: our raw events wait behind its press (socket
            // notifiers, which read our connection, are left out of these passes).
            for (int spins = 0; spins < 500 && !window.isHidden(); ++spins) {
                QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
                QThread::msleep(10);
            }
            QTRY_COMPARE(events.size(), 2);
            QVERIFY(window.isHidden());
            for (const GlobalMouseEvent& event : events)
                QVERIFY2(event.onOwnWindow, qPrintable(QString::number(attempt)));
        }
        input.stop();
    }

    // A round trip reads whatever the server sent meanwhile into Xlib's queue, where the socket
    // notifier cannot see it: an answer caught that way still reaches the listeners while the
    // event loop only polls (as QTRY_ and qWait do) and never sleeps in the dispatcher.
    void eventsReadByARoundTripReachTheListenersInAPollingLoop() {
        X11Connection connection;
        QVERIFY2(connection.isOpen(), qPrintable(connection.lastError()));
        Display* display = connection.display();
        const Atom atom = XInternAtom(display, "TOVIX_TEST_NOTICE", False);
        int notices = 0;
        const int listener = connection.addListener([&](XEvent& event) {
            if (event.type == PropertyNotify && event.xproperty.atom == atom)
                ++notices;
        });
        // The helper window reports its property changes.
        const unsigned char nothing = 0;
        XChangeProperty(display, connection.helperWindow(), atom, XA_INTEGER, 8, PropModeReplace,
                        &nothing, 0);
        XSync(display, False);
        QVERIFY(XQLength(display) > 0);
        QTRY_COMPARE(notices, 1);
        connection.removeListener(listener);
    }

    void noDisplayAtAll() {
        X11Connection connection(QStringLiteral(":4093"));
        QVERIFY(!connection.isOpen());
        const X11Capabilities::Result result = X11Capabilities::probe(&connection);
        QVERIFY(!result.ok);
        QVERIFY(result.reason.contains(QStringLiteral("cannot reach the X display")));
        X11GlobalInput input(&connection);
        QVERIFY(!input.start());
    }

    void waylandSessionIsRefused() {
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        const X11Capabilities::Result result = X11Capabilities::probe();
        qunsetenv("WAYLAND_DISPLAY");
        QVERIFY(!result.ok);
        QVERIFY(result.reason.contains(QStringLiteral("X11 session")));
    }
};

int main(int argc, char** argv) {
    // Qt's own event dispatcher, which can leave socket notifiers out of a pass (GLib's cannot):
    // the test lets Qt's events go before ours with it.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    X11PlatformTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "X11PlatformTest.moc"
