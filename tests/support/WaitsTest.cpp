// Like every test's, this source is compiled with support/Waits.h included ahead of it
// (tovix_add_test); it does not include the header itself, so that the check below sees what
// every test gets.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#ifndef TOVIX_TESTS_SOURCE_DIR
#error "TOVIX_TESTS_SOURCE_DIR is set by tests/support/CMakeLists.txt"
#endif

// Keeps the tests' waits patient: QTRY_* without a timeout wait Patience::eventMs, and no test
// source calls a Qt wait that gives up after its short default (windows are waited for through
// support/Waits.h).
class WaitsTest : public QObject {
    Q_OBJECT
private slots:
    void tryMacrosWaitPatiently_data();
    void tryMacrosWaitPatiently();
    void noShortDefaultsInTheSources_data();
    void noShortDefaultsInTheSources();
};

namespace {

// The text a macro call expands to (commas and all).
#define EXPANDED(...) EXPANDED_TEXT(__VA_ARGS__)
#define EXPANDED_TEXT(...) #__VA_ARGS__

struct Source {
    QString path; // relative to tests/
    QString text;
};

// Every C++ source and header under tests/.
const QList<Source>& sources() {
    static const QList<Source> all = [] {
        QList<Source> found;
        const QString root = QStringLiteral(TOVIX_TESTS_SOURCE_DIR);
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                found.append({QDir(root).relativeFilePath(file.fileName()),
                              QString::fromUtf8(file.readAll())});
        }
        return found;
    }();
    return all;
}

int lineOf(const QString& text, qsizetype offset) {
    return int(text.left(offset).count(QLatin1Char('\n'))) + 1;
}

// How many arguments the call whose opening parenthesis is at `open` has; -1 if it never closes.
int argumentCount(const QString& text, qsizetype open) {
    int depth = 0;
    int commas = 0;
    bool any = false;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) { // a literal: skip to its end
            for (++i; i < text.size() && text.at(i) != c; ++i)
                if (text.at(i) == QLatin1Char('\\'))
                    ++i;
            any = true;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            if (++depth > 1)
                any = true;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (--depth == 0)
                return any ? commas + 1 : 0;
        } else if (depth == 1 && c == QLatin1Char(',')) {
            ++commas;
        } else if (!c.isSpace()) {
            any = true;
        }
    }
    return -1;
}

} // namespace

void WaitsTest::tryMacrosWaitPatiently_data() {
    QTest::addColumn<QString>("expansion");
    QTest::newRow("QTRY_VERIFY") << QStringLiteral(EXPANDED(QTRY_VERIFY(true)));
    QTest::newRow("QTRY_VERIFY2") << QStringLiteral(EXPANDED(QTRY_VERIFY2(true, "")));
    QTest::newRow("QTRY_COMPARE") << QStringLiteral(EXPANDED(QTRY_COMPARE(1, 1)));
    QTest::newRow("QTRY_COMPARE_EQ") << QStringLiteral(EXPANDED(QTRY_COMPARE_EQ(1, 1)));
    QTest::newRow("QTRY_COMPARE_NE") << QStringLiteral(EXPANDED(QTRY_COMPARE_NE(1, 2)));
    QTest::newRow("QTRY_COMPARE_LT") << QStringLiteral(EXPANDED(QTRY_COMPARE_LT(1, 2)));
    QTest::newRow("QTRY_COMPARE_LE") << QStringLiteral(EXPANDED(QTRY_COMPARE_LE(1, 1)));
    QTest::newRow("QTRY_COMPARE_GT") << QStringLiteral(EXPANDED(QTRY_COMPARE_GT(2, 1)));
    QTest::newRow("QTRY_COMPARE_GE") << QStringLiteral(EXPANDED(QTRY_COMPARE_GE(1, 1)));
}

// Each macro's deadline is Patience's.
void WaitsTest::tryMacrosWaitPatiently() {
    QFETCH(QString, expansion);
    QVERIFY2(expansion.contains(QStringLiteral("Patience::eventMs")), qPrintable(expansion));
}

void WaitsTest::noShortDefaultsInTheSources_data() {
    QTest::addColumn<QRegularExpression>("call");
    QTest::addColumn<int>("fewestArguments");
    // Qt's window waits, with or without a timeout: waitExposed() and waitActive() are the one
    // way a test waits for a window.
    QTest::newRow("qWaitForWindowExposed")
        << QRegularExpression(QStringLiteral(R"(\bqWaitForWindowExposed\s*\()")) << 99;
    QTest::newRow("qWaitForWindowActive")
        << QRegularExpression(QStringLiteral(R"(\bqWaitForWindowActive\s*\()")) << 99;
    // Default 5 s (QSignalSpy) and 30 s (QProcess, the sockets).
    QTest::newRow("wait") << QRegularExpression(QStringLiteral(R"((\.|->)wait\s*\()")) << 1;
    QTest::newRow("qWaitFor") << QRegularExpression(QStringLiteral(R"(\bqWaitFor\s*\()")) << 2;
    QTest::newRow("waitForStarted and the like")
        << QRegularExpression(QStringLiteral(
               R"(\bwaitFor(Started|Finished|ReadyRead|BytesWritten|Connected|Disconnected)\s*\()"))
        << 1;
}

void WaitsTest::noShortDefaultsInTheSources() {
    QFETCH(QRegularExpression, call);
    QFETCH(int, fewestArguments);
    QVERIFY(!sources().isEmpty());
    QStringList found;
    for (const Source& source : sources()) {
        if (source.path == QLatin1String("support/Waits.h") ||
            source.path == QLatin1String("support/WaitsTest.cpp"))
            continue;
        for (const QRegularExpressionMatch& match : call.globalMatch(source.text)) {
            const int arguments = argumentCount(source.text, match.capturedEnd() - 1);
            if (arguments >= 0 && arguments < fewestArguments)
                found << QStringLiteral("%1:%2")
                             .arg(source.path)
                             .arg(lineOf(source.text, match.capturedStart()));
        }
    }
    QVERIFY2(found.isEmpty(),
             qPrintable(QStringLiteral("waits with Qt's short default (give a deadline from "
                                       "support/Patience.h, or use support/Waits.h): ") +
                        found.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(WaitsTest)
#include "WaitsTest.moc"
