// The floating chat on a real X server with a window manager (openbox): the panel stays on screen
// on every virtual desktop, also after it was hidden and shown again, and its paste keeps the event
// loop turning while the application holding the clipboard never answers or offers a picture.
#include "ChatTestSupport.h"

#include "chat/FloatingChatInputView.h"
#include "platform/Clock.h"
#include "platform/x11/X11Connection.h"

#include "capture/TestClient.h"
#include "support/LoopWatch.h"
#include "support/PipeReleaser.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <csignal>
#include <memory>

#include "support/X11SelectionOwner.h"
#include "support/X11Windows.h"

#include <X11/Xutil.h>

namespace {
Display* display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

QList<unsigned long> windowProperty(unsigned long window, const char* name) {
    QList<unsigned long> values;
    const Atom atom = XInternAtom(display(), name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display(), window, atom, 0, 64, False, AnyPropertyType, &type, &format,
                           &count, &remaining, &data) == Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            values.append(items[i] & 0xFFFFFFFFul);
    }
    if (data)
        XFree(data);
    return values;
}

bool isViewable(unsigned long window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display(), window, &attributes) &&
           attributes.map_state == IsViewable;
}

unsigned long currentDesktop() {
    const QList<unsigned long> desktop =
        windowProperty(DefaultRootWindow(display()), "_NET_CURRENT_DESKTOP");
    return desktop.isEmpty() ? ~0ul : desktop.first();
}

bool switchToDesktop(int desktop) {
    return xdotool({"set_desktop", QString::number(desktop)}) &&
           QTest::qWaitFor([desktop] { return currentDesktop() == ulong(desktop); },
                           Patience::processMs);
}
} // namespace

class FloatingChatX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;
    QTemporaryDir m_runtime;
    std::unique_ptr<ChatFixture> chat;

private slots:
    void initTestCase() {
        QVERIFY(display());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_windowManager.start(QStringLiteral("openbox"), X11Windows::openboxArguments());
        QVERIFY(m_windowManager.waitForStarted(Patience::processMs));
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::openboxReady(m_windowManager), Patience::processMs);
    }
    void cleanupTestCase() {
        if (m_windowManager.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_windowManager.processId()), SIGTERM);
            if (!m_windowManager.waitForFinished(5000))
                m_windowManager.kill();
        }
    }

    void init() {
        chat = std::make_unique<ChatFixture>();
        QVERIFY(chat->start());
    }
    void cleanup() { chat.reset(); }

    // Like the menu, the island and the history, the chat is on every desktop, also after it
    // was hidden and shown again.
    void panelIsOnEveryDesktop() {
        QVERIFY(switchToDesktop(0));
        QVERIFY(chat->open());
        QWidget* panel = chat->controller->chatWindow();
        QVERIFY(waitExposed(panel));
        const unsigned long id = panel->winId();
        QTRY_COMPARE(windowProperty(id, "_NET_WM_DESKTOP"), QList<unsigned long>{0xFFFFFFFFul});
        for (int round = 0; round < 2; ++round) {
            QVERIFY(switchToDesktop(1));
            QTRY_VERIFY(isViewable(id));
            QVERIFY(switchToDesktop(2));
            QTRY_VERIFY(isViewable(id));
            QVERIFY(switchToDesktop(0));
            // Hidden and shown again, on another desktop than before.
            chat->controller->hide();
            QTRY_VERIFY(!isViewable(id));
            QVERIFY(switchToDesktop(3));
            chat->controller->show(std::nullopt, QPointF(300, 300));
            QTRY_VERIFY(isViewable(id));
            QTRY_COMPARE(windowProperty(id, "_NET_WM_DESKTOP"), QList<unsigned long>{0xFFFFFFFFul});
            QVERIFY(switchToDesktop(0));
            QTRY_VERIFY(isViewable(id));
        }
    }

    // An application that holds the clipboard and never answers: Ctrl+V returns at once, the
    // event loop keeps turning while the chat waits, and after the deadline nothing is pasted.
    void pasteWithAHungClipboardOwner() {
        QVERIFY(chat->open());
        FloatingChatView* view = chat->view();
        // The deadline passes when the test moves this clock.
        const std::unique_ptr<Clock> clock(Clock::manual());
        view->clipboardClock = clock.get();
        view->clipboardTimeoutMs = 300;
        view->session()->setInputText(QStringLiteral("typed"));
        SelectionOwner owner(SelectionOwner::Mode::silent, "CLIPBOARD", {}, 0);
        QVERIFY(owner.owns());
        LoopWatch loop;
        QTest::keyClick(view->inputView()->editor(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(view->isReadingClipboard());
        // The loop keeps turning while the chat waits for its deadline.
        const int ticksAtPress = loop.ticks();
        QTRY_VERIFY(loop.ticks() >= ticksAtPress + 10);
        QVERIFY(view->isReadingClipboard());
        clock->advance(view->clipboardTimeoutMs - 1);
        QVERIFY(view->isReadingClipboard());
        clock->advance(1);
        QTRY_VERIFY(!view->isReadingClipboard());
        QVERIFY(view->session()->pendingAttachments().isEmpty());
        QCOMPARE(view->session()->inputText(), QStringLiteral("typed"));
        // The clipboard is still the application's.
        X11Connection::shared().sync();
        QVERIFY(owner.owns());
        qInfo("paste gave up after %lld ms (deadline %d ms); longest stall %lld ms", loop.elapsed(),
              view->clipboardTimeoutMs, loop.longestGap());
    }

    // On X11 the clipboard is read on our own connection: files copied here still paste.
    void pasteFilesOnX11() {
        QVERIFY(chat->open());
        FloatingChatView* view = chat->view();
        QTemporaryDir dir;
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString file = dir.filePath(QStringLiteral("copied.png"));
        QVERIFY(image.save(file));
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file)});
        QGuiApplication::clipboard()->setMimeData(data);
        QTest::keyClick(view->inputView()->editor(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(view->session()->pendingAttachments().size(), 1);
        QCOMPARE(view->session()->pendingAttachments().first().fileRequest.path, file);
        QTRY_COMPARE(view->session()->pendingAttachments().first().thumbnail.size(), QSize(30, 20));
    }

    // A picture another application holds on the clipboard pastes as a picture; an SVG one
    // reaches nothing outside itself, and the event loop keeps turning while it is decoded.
    void pastePicturesOnX11_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QColor>("color");
        QTest::newRow("png") << QByteArray("image/png") << QColor(Qt::red);
        QTest::newRow("svg naming a pipe") << QByteArray("image/svg+xml") << QColor(Qt::blue);
    }
    void pastePicturesOnX11() {
        QFETCH(QByteArray, format);
        QFETCH(QColor, color);
        QVERIFY(chat->open());
        FloatingChatView* view = chat->view();
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        PipeReleaser releaser(pipe);
        QByteArray bytes = svgNamingPipe(pipe);
        if (format == "image/png") {
            QImage image(120, 60, QImage::Format_RGB32);
            image.fill(color);
            QBuffer buffer(&bytes);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(image.save(&buffer, "PNG"));
        }
        SelectionOwner owner("CLIPBOARD", {{format, bytes}});
        QVERIFY(owner.owns());
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());

        LoopWatch loop;
        QTest::keyClick(view->inputView()->editor(), Qt::Key_V, Qt::ControlModifier);
        const int ticksAtPress = loop.ticks();
        QTRY_COMPARE(view->session()->pendingAttachments().size(), 1);
        QVERIFY(loop.ticks() > ticksAtPress);
        const ChatAttachment pasted = view->session()->pendingAttachments().first();
        QCOMPARE(pasted.fileRequest.mimeType, QStringLiteral("image/png"));
        QCOMPARE(pasted.thumbnail.size(), QSize(60, 30));
        QCOMPARE(pasted.thumbnail.pixelColor(30, 15), color);
        QCOMPARE(releaser.readersFound(), 0);
        qInfo("pasted in %lld ms; longest stall of the event loop %lld ms", loop.elapsed(),
              loop.longestGap());
    }
};

QTEST_MAIN(FloatingChatX11Test)
#include "FloatingChatX11Test.moc"
