// The focused element's selection through the accessibility bus: a real bus launcher and registry
// on a private session bus, and a client of the test's own with accessibility on.
#include "capture/TestClient.h"
#include "support/AccessibilityBus.h"
#include "support/Answer.h"

#include "platform/x11/AtSpiTextReader.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include <vector>

namespace {
std::optional<QString> read(AtSpiTextReader& reader, qint64 pid) {
    return awaitAnswer<std::optional<QString>>(
               [&reader, pid](auto done) { reader.readSelectedText(pid, done); })
        .value_or(std::nullopt);
}
} // namespace

class AtSpiTextReaderTest : public QObject {
    Q_OBJECT
    QProcess m_launcher;
    TestClient m_client;
    qint64 m_clientPid = 0;

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus (run through dbus-run-session)");
        QVERIFY(AccessibilityBus::startLauncher(m_launcher));
        QTRY_VERIFY_WITH_TIMEOUT(AccessibilityBus::isUp(), 10000);
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        QVERIFY(m_client.start(CAPTURE_TEST_CLIENT,
                               {"-name", "gedit", "--text", "read me through accessibility",
                                "--place", "100,100,600,60"}));
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        m_clientPid = m_client.processId();
    }

    void cleanupTestCase() {
        m_client.stop();
        AccessibilityBus::stopLauncher(m_launcher);
    }

    void selectionOfTheFocusedElement() {
        AtSpiTextReader reader;
        // The machine running the tests may be busy; the walk is what is tested here.
        reader.timeoutMs = 1000;
        QTRY_VERIFY(reader.isAvailable());
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(m_client.windowId())}));
        QVERIFY(xdotool({"mousemove", "700", "130", "sleep", "0.1", "click", "1"}));
        // Nothing selected yet.
        QTRY_VERIFY(!m_client.lastSelection().contains("read"));
        QVERIFY(!read(reader, m_clientPid));

        QVERIFY(xdotool({"mousemove", "105", "130", "sleep", "0.1", "mousedown", "1", "sleep",
                         "0.1", "mousemove", "690", "130", "sleep", "0.1", "mouseup", "1"}));
        QTRY_COMPARE(read(reader, m_clientPid).value_or(QString()),
                     QStringLiteral("read me through accessibility"));
    }

    void applicationsNotOnTheBusGiveNothing() {
        AtSpiTextReader reader;
        QVERIFY(!read(reader, QCoreApplication::applicationPid()));
        QVERIFY(!read(reader, 0));
    }
};

int main(int argc, char** argv) {
    AccessibilityBus::ensurePrivateSessionBus(argc, argv);
    QApplication app(argc, argv);
    AtSpiTextReaderTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "AtSpiTextReaderTest.moc"
