// The focused element's selection through the accessibility bus: a real bus launcher and registry
// on a private session bus, and a client of the test's own with accessibility on.
#include "capture/TestClient.h"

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

class AtSpiTextReaderTest : public QObject {
    Q_OBJECT
    QProcess m_launcher;
    TestClient m_client;
    qint64 m_clientPid = 0;

    static bool busIsUp() {
        QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus");
        const QDBusReply<QString> address = bus.call("GetAddress");
        return address.isValid() && !address.value().isEmpty();
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus (run through dbus-run-session)");
        m_launcher.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
        QVERIFY(m_launcher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(busIsUp(), 10000);
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        QVERIFY(m_client.start(CAPTURE_TEST_CLIENT,
                               {"-name", "gedit", "--text", "read me through accessibility",
                                "--place", "100,100,600,60"}));
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        m_clientPid = m_client.processId();
    }

    void cleanupTestCase() {
        m_client.stop();
        // The launcher leaves the accessibility bus it started running: end that daemon too.
        QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus");
        const QDBusReply<QString> address = bus.call("GetAddress");
        if (address.isValid()) {
            QDBusConnection a11y = QDBusConnection::connectToBus(address.value(), "a11y-cleanup");
            QDBusInterface daemon("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", a11y);
            const QDBusReply<uint> pid =
                daemon.call("GetConnectionUnixProcessID", QStringLiteral("org.freedesktop.DBus"));
            QDBusConnection::disconnectFromBus("a11y-cleanup");
            if (pid.isValid() && pid.value() > 1)
                ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
        }
        m_launcher.terminate();
        m_launcher.waitForFinished(5000);
    }

    void selectionOfTheFocusedElement() {
        AtSpiTextReader reader;
        QVERIFY(reader.isAvailable());
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(m_client.windowId())}));
        QVERIFY(xdotool({"mousemove", "700", "130", "sleep", "0.1", "click", "1"}));
        // Nothing selected yet.
        QTRY_VERIFY(!m_client.lastSelection().contains("read"));
        QVERIFY(!reader.selectedText(m_clientPid));

        QVERIFY(xdotool({"mousemove", "105", "130", "sleep", "0.1", "mousedown", "1", "sleep",
                         "0.1", "mousemove", "690", "130", "sleep", "0.1", "mouseup", "1"}));
        QTRY_COMPARE(reader.selectedText(m_clientPid).value_or(QString()),
                     QStringLiteral("read me through accessibility"));
    }

    void applicationsNotOnTheBusGiveNothing() {
        AtSpiTextReader reader;
        QVERIFY(!reader.selectedText(QCoreApplication::applicationPid()));
        QVERIFY(!reader.selectedText(0));
    }
};

int main(int argc, char** argv) {
    // The accessibility bus hangs off a session bus: run on a private one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            command.push_back(argv[i]);
        command.push_back(nullptr);
        ::execvp(command[0], command.data());
    }
    QApplication app(argc, argv);
    AtSpiTextReaderTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "AtSpiTextReaderTest.moc"
