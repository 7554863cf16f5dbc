#include "platform/Log.h"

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
};

QTEST_GUILESS_MAIN(LogTest)
#include "LogTest.moc"
