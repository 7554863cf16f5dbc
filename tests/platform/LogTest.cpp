#include "platform/Log.h"

#include "account/LogCapture.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

namespace {
Q_LOGGING_CATEGORY(testCategory, "tovix.test")

// Run as the only argument, the test program ends with a fatal message (see main()).
constexpr char fatalArgument[] = "--end-with-a-fatal-message";
const char* const forgedMessage = "bad\n✅ Update 9.9.9 verified\r\x1b[2J";
} // namespace

class LogTest : public QObject {
    Q_OBJECT
private slots:
    void excerptIsOneCleanLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxCharacters");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Denied by user" << 120 << "Denied by user";
        QTest::newRow("new lines cannot start a forged line")
            << "bad\n✅ Authenticated via deep link\r\nmore" << 120
            << "bad ✅ Authenticated via deep link more";
        QTest::newRow("terminal escapes lose their escape character")
            << "\x1b[2J\x1b]0;title\x07text" << 120 << "[2J ]0;title text";
        QTest::newRow("direction overrides are dropped")
            << QString::fromUtf16(u"file\u202Egnp.exe\u2066x\u2069") << 120 << "file gnp.exe x";
        QTest::newRow("line and paragraph separators")
            << QString::fromUtf16(u"a\u2028b\u2029c\u0085d") << 120 << "a b c d";
        QTest::newRow("ends are trimmed") << "\n\t  padded \t\n" << 120 << "padded";
        QTest::newRow("cut to the limit") << "abcdefghij" << 4 << "abcd";
        QTest::newRow("a cluster is never cut") << QString::fromUtf16(u"e\u0301e\u0301e\u0301") << 2
                                                << QString::fromUtf16(u"e\u0301e\u0301");
        QTest::newRow("emoji of several code points counts once")
            << QString::fromUtf16(u"👍🏽👍🏽x") << 1 << QString::fromUtf16(u"👍🏽");
        QTest::newRow("empty") << "" << 10 << "";
        // 1 + 479 x 2 bytes: the most of 120 x 8 bytes.
        QTest::newRow("a cluster of thousands of marks is cut within the bytes")
            << u"a"_qs + QString(200003, QChar(0x0301)) + u" end"_qs << 120
            << u"a"_qs + QString(479, QChar(0x0301));
        QTest::newRow("at a character boundary, not within a pair of surrogates")
            << QString::fromUtf16(u"👍") + QString::fromUtf16(u"🏽").repeated(300) << 1
            << QString::fromUtf16(u"👍🏽");
        QTest::newRow("bytes are counted as written")
            << QString::fromUtf16(u"é́́́́") << 1 << QString::fromUtf16(u"é́́́");
    }
    void excerptIsOneCleanLine() {
        QFETCH(QString, text);
        QFETCH(int, maxCharacters);
        QFETCH(QString, expected);
        QCOMPARE(Log::excerpt(text, maxCharacters), expected);
    }

    // Whatever a caller passes, one call writes one line that cannot drive the terminal.
    void aLineIsAlwaysOneCleanLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("own line as it is") << "   Start server manually: PORT=3847 tovix-server"
                                           << "   Start server manually: PORT=3847 tovix-server";
        QTest::newRow("a forged second line")
            << "⚠️ Keyring read failed: key: bad\n✅ Authenticated via deep link"
            << "⚠️ Keyring read failed: key: bad ✅ Authenticated via deep link";
        QTest::newRow("carriage return overwrites nothing") << "❌ Connection failed: x\rfaked"
                                                            << "❌ Connection failed: x faked";
        QTest::newRow("terminal escapes") << "🗑️ Deleted: id\x1b]0;title\x07\x1b[2J"
                                          << "🗑️ Deleted: id ]0;title [2J";
        QTest::newRow("direction overrides and separators")
            << QString::fromUtf16(u"id:\u202Etxt.exe\u2028next\u0085end") << "id: txt.exe next end";
        QTest::newRow("a line ending in a line break") << "ends\n"
                                                       << "ends ";
    }
    void aLineIsAlwaysOneCleanLine() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        LogCapture log;
        Log::line(text);
        QCOMPARE(log.lines(), QStringList{written});
    }

    // Qt's warnings quote outside text: through the handler every message is one clean line.
    void qtMessagesAreOneCleanLine_data() {
        QTest::addColumn<QtMsgType>("type");
        QTest::addColumn<bool>("categorized");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("a warning") << QtWarningMsg << false << "plain"
                                   << "plain";
        QTest::newRow("a forged line") << QtWarningMsg << false << QString::fromUtf8(forgedMessage)
                                       << "bad ✅ Update 9.9.9 verified [2J";
        QTest::newRow("a category's warning") << QtWarningMsg << true << "a\nb"
                                              << "tovix.test: a b";
        QTest::newRow("debug") << QtDebugMsg << false << "x\ny"
                               << "x y";
        QTest::newRow("info") << QtInfoMsg << true << "x\ny"
                              << "tovix.test: x y";
        QTest::newRow("critical") << QtCriticalMsg << false << "x\ny"
                                  << "x y";
        QTest::newRow("a long message is cut") << QtWarningMsg << false << QString(100000, u'x')
                                               << QString(Log::maxQtMessageCharacters, u'x');
        QTest::newRow("a long cluster is cut within the bytes")
            << QtWarningMsg << false << u"x"_qs + QString(100000, QChar(0x0301))
            << u"x"_qs + QString((Log::maxQtMessageCharacters * Log::maxBytesPerCharacter - 1) / 2,
                                 QChar(0x0301));
    }
    void qtMessagesAreOneCleanLine() {
        QFETCH(QtMsgType, type);
        QFETCH(bool, categorized);
        QFETCH(QString, message);
        QFETCH(QString, written);
        const QtMessageHandler previous = Log::installQtMessageHandler();
        LogCapture log;
        const QByteArray text = message.toUtf8();
        const char* const category = categorized ? testCategory().categoryName() : "default";
        switch (type) {
        case QtDebugMsg:
            QMessageLogger(nullptr, 0, nullptr, category).debug("%s", text.constData());
            break;
        case QtInfoMsg:
            QMessageLogger(nullptr, 0, nullptr, category).info("%s", text.constData());
            break;
        case QtWarningMsg:
            QMessageLogger(nullptr, 0, nullptr, category).warning("%s", text.constData());
            break;
        default:
            QMessageLogger(nullptr, 0, nullptr, category).critical("%s", text.constData());
            break;
        }
        qInstallMessageHandler(previous);
        QCOMPARE(log.lines(), QStringList{written});
    }

    // A fatal message is written like any other, and still ends the process.
    void aFatalMessageStillEndsTheProcess() {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(fatalArgument)});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("bad ✅ Update 9.9.9 verified [2J\n"));
        QCOMPARE(process.readAllStandardError(), QByteArray());
    }
};

int main(int argc, char* argv[]) {
    if (argc == 2 && qstrcmp(argv[1], fatalArgument) == 0) {
        // No core file for an end on purpose.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        Log::installQtMessageHandler();
        qFatal("%s", forgedMessage);
    }
    QCoreApplication app(argc, argv);
    LogTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "LogTest.moc"
