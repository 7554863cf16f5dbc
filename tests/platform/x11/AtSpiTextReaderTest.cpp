// The focused element's selection through the accessibility bus: a real bus launcher and registry
// on a private session bus, a client of the test's own with accessibility on, and an application
// of this process whose focused text holds a selection of any length.
#include "capture/TestClient.h"
#include "support/AccessibilityBus.h"
#include "support/Answer.h"

#include "platform/x11/AtSpiTextReader.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include <vector>

namespace {
// The text of a document of any length: the alphabet over and over.
QString documentText(int start, int length) {
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        text[i] = QChar(u'a' + (start + i) % 26);
    return text;
}

// The root element of an application: a focused text with one selection. It answers the text of
// the range asked for (`letter` over and over when set), or a text of `answerLength` characters
// whatever was asked, and notes every range asked for.
class FakeTextElement : public QDBusVirtualObject {
public:
    int selectionStart = 0;
    int selectionEnd = 0;
    std::optional<int> answerLength;
    QString letter;
    QList<std::pair<int, int>> textAsked;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("GetState")) {
            const uint states = (1u << AtSpiBus::focusedState) | (1u << AtSpiBus::showingState);
            reply = message.createReply(QVariant::fromValue(QList<uint>{states, 0u}));
        } else if (member == QLatin1String("GetNSelections")) {
            reply = message.createReply(1);
        } else if (member == QLatin1String("GetSelection")) {
            reply = message.createReply(QList<QVariant>{selectionStart, selectionEnd});
        } else if (member == QLatin1String("GetText") && message.arguments().size() == 2) {
            const int start = message.arguments()[0].toInt();
            const int end = message.arguments()[1].toInt();
            textAsked.append({start, end});
            // Never more than a megabyte from here, whatever was asked.
            const int length = answerLength.value_or(std::clamp(end - start, 0, 1 << 20));
            reply = message.createReply(letter.isEmpty() ? documentText(start, length)
                                                         : letter.repeated(length));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        return true;
    }
};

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
        QTRY_VERIFY_WITH_TIMEOUT(AccessibilityBus::isUp(), Patience::processMs);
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

    // Only a selection that fits under the cap is asked for, and only an answer that fits is
    // taken; a range the bus reads as "to the end" is never asked for.
    void selectionsAreReadUpToTheCap_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<std::optional<int>>("answerLength");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("asked");
        const std::optional<int> asAsked;
        QTest::newRow("under the cap") << 3 << 13 << asAsked << "" << documentText(3, 10) << true;
        QTest::newRow("exactly the cap")
            << 0 << 1000 << asAsked << "" << documentText(0, 1000) << true;
        QTest::newRow("a whole huge document") << 0 << 100'000'000 << asAsked << ""
                                               << "" << false;
        QTest::newRow("one character over the cap") << 7 << 1008 << asAsked << ""
                                                    << "" << false;
        QTest::newRow("more text than asked for") << 0 << 10 << std::optional<int>(5000) << ""
                                                  << "" << true;
        QTest::newRow("over the cap in UTF-8") << 0 << 600 << asAsked << "é"
                                               << "" << true;
        QTest::newRow("to the end") << 5 << -1 << asAsked << ""
                                    << "" << false;
        QTest::newRow("before the start") << -1 << 10 << asAsked << ""
                                          << "" << false;
    }
    void selectionsAreReadUpToTheCap() {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(std::optional<int>, answerLength);
        QFETCH(QString, letter);
        QFETCH(QString, expected);
        QFETCH(bool, asked);
        FakeTextElement element;
        element.selectionStart = start;
        element.selectionEnd = end;
        element.answerLength = answerLength;
        element.letter = letter;
        QDBusConnection application =
            AccessibilityBus::connectApplication(QStringLiteral("text-application"));
        QVERIFY(application.isConnected());
        QVERIFY(application.registerVirtualObject(AtSpiBus::rootPath, &element,
                                                  QDBusConnection::SubPath));
        const QString error = AccessibilityBus::embed(application);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        AtSpiTextReader reader;
        // Every row's reading answers: its deadline is only the bound of a failing run.
        reader.timeoutMs = Patience::processMs;
        reader.maxTextBytes = 1000;
        QTRY_VERIFY(reader.isAvailable());
        const std::optional<QString> text = read(reader, QCoreApplication::applicationPid());
        QDBusConnection::disconnectFromBus(QStringLiteral("text-application"));
        QCOMPARE(text.value_or(QString()), expected);
        QCOMPARE(element.textAsked.isEmpty(), !asked);
        if (asked)
            QCOMPARE(element.textAsked, (QList<std::pair<int, int>>{{start, end}}));
    }

    // Asking for an application that is not on the bus walks the registry's applications: that is
    // done once, and again only when the registry announces an application joining, or once the
    // memory of the absence has lapsed.
    void anApplicationOffTheBusIsLookedForOnlyAfterItMayHaveJoined() {
        AtSpiBus bus(QStringLiteral("absence-test"));
        // Here only the announcement ends the absence.
        bus.notOnBusMemoryMs = 3600000;
        const auto connected = awaitAnswer<bool>(
            [&bus](auto done) { AsyncTask<bool>::run(bus.ensureConnected(), &bus, done); });
        QVERIFY(connected.value_or(false));
        const auto serviceOf = [&bus](qint64 pid) {
            return awaitAnswer<std::optional<QString>>([&bus, pid](auto done) {
                       AsyncTask<std::optional<QString>>::run(
                           bus.serviceOf(pid, QDeadlineTimer(Patience::processMs)), &bus, done);
                   })
                .value_or(std::nullopt);
        };
        const qint64 pid = QCoreApplication::applicationPid();
        QVERIFY(!bus.isKnownAbsent(pid));
        QVERIFY(!serviceOf(pid));
        QCOMPARE(bus.registryLookups(), 1);
        QVERIFY(bus.isKnownAbsent(pid));
        QVERIFY(!serviceOf(pid));
        QVERIFY(!serviceOf(pid));
        QCOMPARE(bus.registryLookups(), 1);

        // The application joins: the registry's announcement sends the next question to it.
        FakeTextElement element;
        QDBusConnection application =
            AccessibilityBus::connectApplication(QStringLiteral("joining-application"));
        QVERIFY(application.isConnected());
        const auto leave = qScopeGuard(
            [] { QDBusConnection::disconnectFromBus(QStringLiteral("joining-application")); });
        QVERIFY(application.registerVirtualObject(AtSpiBus::rootPath, &element,
                                                  QDBusConnection::SubPath));
        const QString error = AccessibilityBus::embed(application);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(serviceOf(pid) == application.baseService(), Patience::processMs);
        QCOMPARE(bus.registryLookups(), 2);
        QVERIFY(!bus.isKnownAbsent(pid));

        // Another absence, remembered for a moment only: asked again once that has passed.
        bus.notOnBusMemoryMs = 50;
        const qint64 absent = m_clientPid + 1000000;
        QVERIFY(!serviceOf(absent));
        const int lookups = bus.registryLookups();
        QTRY_VERIFY_WITH_TIMEOUT((serviceOf(absent), bus.registryLookups() > lookups),
                                 Patience::processMs);
    }

    void applicationsNotOnTheBusGiveNothing() {
        AtSpiTextReader reader;
        QVERIFY(!read(reader, QCoreApplication::applicationPid()));
        QVERIFY(!read(reader, 0));
        // Once found off the bus, an application is not asked for: the answer comes within the
        // call, without waiting for a turn of the event loop. Only a search of the bus that
        // finished in time says so.
        QTRY_VERIFY(reader.isAvailable());
        reader.timeoutMs = Patience::processMs;
        const qint64 absent = m_clientPid + 1000000;
        QVERIFY(!read(reader, absent));
        bool answered = false;
        std::optional<QString> text = QStringLiteral("unanswered");
        reader.readSelectedText(absent, [&](std::optional<QString> answer) {
            answered = true;
            text = std::move(answer);
        });
        QVERIFY(answered);
        QVERIFY(!text);
    }
};

int main(int argc, char** argv) {
    AccessibilityBus::ensurePrivateSessionBus(argc, argv);
    QApplication app(argc, argv);
    AtSpiTextReaderTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "AtSpiTextReaderTest.moc"
