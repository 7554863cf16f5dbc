#include "platform/Log.h"

#include "account/LogCapture.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(LogTest)
#include "LogTest.moc"
