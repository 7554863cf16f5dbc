// Peers that never answer or never stop: an application on the accessibility bus that takes every
// call and answers none, an X client that owns the clipboard and ignores every request, and one
// that hands over the primary selection in chunks for ever. Each reading gives up within its
// deadline or its cap while the event loop keeps turning.
#include "support/AccessibilityBus.h"
#include "support/Answer.h"
#include "support/LoopWatch.h"

#include "platform/Clock.h"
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
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

#include "support/X11SelectionOwner.h"

namespace {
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
} // namespace

class HungPeersTest : public QObject {
    Q_OBJECT
    QProcess m_launcher;
    SilentObject m_silent;
    QDBusConnection m_peer{QString()};

    // Starts a reading and turns the event loop until it answers; `waitedAtNextTurn` tells whether
    // the loop's next turn came while the reading was still waiting, as it does unless the reading
    // holds the loop up. Events posted before the loop turns are handled before any timer that is
    // due by then, so this does not depend on how long the turn takes to come.
    template <typename T, typename Start>
    std::optional<T> awaitAnswerBesideTheLoop(Start start, bool& waitedAtNextTurn) {
        auto answered = std::make_shared<bool>(false);
        waitedAtNextTurn = false;
        return awaitAnswer<T>([&, answered](auto done) {
            start([answered, done](T value) {
                *answered = true;
                done(std::move(value));
            });
            QTimer::singleShot(0, this,
                               [answered, &waitedAtNextTurn] { waitedAtNextTurn = !*answered; });
        });
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus (run through dbus-run-session)");
        QVERIFY(AccessibilityBus::startLauncher(m_launcher));
        QTRY_VERIFY_WITH_TIMEOUT(AccessibilityBus::isUp(), Patience::processMs);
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
        bool waited = false;
        const auto text = awaitAnswerBesideTheLoop<std::optional<QString>>(
            [&reader](auto done) {
                reader.readSelectedText(QCoreApplication::applicationPid(), done);
            },
            waited);
        QVERIFY(text.has_value());   // an answer came ...
        QVERIFY(!text->has_value()); // ... and it is nothing
        QVERIFY(m_silent.calls > 0);
        QVERIFY(waited);
        qInfo("selection read gave up after %lld ms (deadline %d ms); longest stall %lld ms",
              loop.elapsed(), reader.timeoutMs, loop.longestGap());
    }

    void fileSelectionOfAHungFileManager() {
        AtSpiFileManagerBridge bridge([] { return QCoreApplication::applicationPid(); });
        bridge.timeoutMs = 300;
        const int callsBefore = m_silent.calls;
        LoopWatch loop;
        bool waited = false;
        const auto paths = awaitAnswerBesideTheLoop<std::optional<QStringList>>(
            [&bridge](auto done) { bridge.readSelectedPaths(done); }, waited);
        QVERIFY(paths.has_value());
        QVERIFY(!paths->has_value());
        QVERIFY(m_silent.calls > callsBefore);
        // The loop turned while the reading waited.
        QVERIFY(waited);
        qInfo("file selection read gave up after %lld ms (deadline %d ms); longest stall %lld ms",
              loop.elapsed(), bridge.timeoutMs, loop.longestGap());
    }

    void copyWithAHungClipboardOwnerLeavesItsClipboard() {
        SelectionOwner owner(SelectionOwner::Mode::silent, "CLIPBOARD", {}, 0);
        QVERIFY(owner.owns());
        // The deadline passes when the test moves this clock.
        const std::unique_ptr<Clock> clock(Clock::manual());
        X11SelectedText text;
        text.clock = clock.get();
        text.saveTimeoutMs = 300;
        LoopWatch loop;
        std::optional<std::optional<QString>> copied;
        text.copySelectedText([&copied](std::optional<QString> answer) { copied = answer; });
        // The loop keeps turning while the copy waits for the owner.
        QTRY_VERIFY(loop.ticks() >= 2);
        QVERIFY(!copied.has_value());
        clock->advance(text.saveTimeoutMs);
        QTRY_VERIFY(copied.has_value());
        QVERIFY(!copied->has_value());
        // No keystroke was sent: the clipboard still belongs to its owner.
        X11Connection::shared().sync();
        QVERIFY(owner.owns());
        qInfo("clipboard save gave up after %lld ms (deadline %d ms); longest stall %lld ms",
              loop.elapsed(), text.saveTimeoutMs, loop.longestGap());
    }

    void primarySelectionInChunks_data() {
        QTest::addColumn<int>("chunks");
        QTest::addColumn<bool>("read");
        QTest::newRow("three chunks") << 3 << true;
        QTest::newRow("chunks without end") << -1 << false;
    }
    void primarySelectionInChunks() {
        QFETCH(int, chunks);
        QFETCH(bool, read);
        // A clock that never moves: no reading ends at its deadline.
        const std::unique_ptr<Clock> clock(Clock::manual());
        X11SelectedText text;
        text.clock = clock.get();
        text.maxTextBytes = 1 << 20;
        const QByteArray chunk(64 * 1024, 'a');
        SelectionOwner owner(SelectionOwner::Mode::chunks, "PRIMARY", chunk, chunks);
        QVERIFY(owner.owns());
        bool waited = false;
        const auto selected = awaitAnswerBesideTheLoop<std::optional<QString>>(
            [&text](auto done) { text.readSelectedText(ApplicationIdentity{}, done); }, waited);
        QVERIFY(selected.has_value());
        if (read) {
            QCOMPARE(selected->value_or(QString()), QString::fromLatin1(chunk.repeated(3)));
        } else {
            QVERIFY(!selected->has_value());
            // Stopped at the cap.
            QVERIFY(owner.sent() <= text.maxTextBytes + 2 * chunk.size());
        }
        QVERIFY(waited);
    }
};

int main(int argc, char** argv) {
    AccessibilityBus::ensurePrivateSessionBus(argc, argv);
    QApplication app(argc, argv);
    HungPeersTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "HungPeersTest.moc"
