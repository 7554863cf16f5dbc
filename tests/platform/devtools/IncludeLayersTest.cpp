#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each include in any spelling the preprocessor takes (quotes or angle brackets, blanks or tabs
// before the hash and after it), with the first folder of its path.
const QRegularExpression& includeLine() {
    static const QRegularExpression include(
        QStringLiteral(R"(^[ \t]*#[ \t]*include[ \t]*["<]([^/"<>]+)/[^"<>]*[">])"),
        QRegularExpression::MultilineOption);
    return include;
}

// The includes in the sources of `folder` under `root` that name another top folder of `root`
// than those `below`, each as "<file> includes <line>". Paths that name no folder of `root`
// (<sys/socket.h>, a header of the same folder) are none of the layers'.
QStringList upwardIncludes(const QString& root, const QString& folder, const QStringList& below,
                           int& read) {
    const QStringList layers = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList found;
    QDirIterator files(root + '/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) {
            found.append(file.fileName() + QStringLiteral(" cannot be read"));
            continue;
        }
        ++read;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& match : includeLine().globalMatch(text)) {
            const QString layer = match.captured(1);
            if (layers.contains(layer) && !below.contains(layer))
                found.append(file.fileName() + QStringLiteral(" includes ") +
                             match.captured(0).trimmed());
        }
    }
    return found;
}

bool write(const QString& path, const QByteArray& text) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(text) == text.size();
}

} // namespace

// The layers below the panes include nothing of those above them: the platform only itself, the
// models the platform, the server link both. So the DevTools relay, the relayed browser and the
// stored Quick Detect address, which the server link uses, sit below it.
class IncludeLayersTest : public QObject {
    Q_OBJECT
private slots:
    void noIncludeRunsUp_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("below");
        QTest::newRow("platform") << "platform" << QStringList{"platform"};
        QTest::newRow("models") << "models" << QStringList{"models", "platform"};
        QTest::newRow("server") << "server" << QStringList{"server", "models", "platform"};
    }
    void noIncludeRunsUp() {
        QFETCH(QString, folder);
        QFETCH(QStringList, below);
        int read = 0;
        const QStringList found =
            upwardIncludes(QStringLiteral(TOVIX_SOURCE_DIR), folder, below, read);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        QVERIFY(read > 0);
    }

    // The reading itself, on a small tree of its own: an include that runs up is caught however
    // it is written, and nothing else is.
    void everySpellingOfAnIncludeIsRead_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("caught");
        QTest::newRow("quotes") << QByteArray("#include \"settings/Pane.h\"") << true;
        QTest::newRow("angle brackets") << QByteArray("#include <settings/Pane.h>") << true;
        QTest::newRow("a blank before") << QByteArray(" #include \"settings/Pane.h\"") << true;
        QTest::newRow("a tab before") << QByteArray("\t#include <settings/Pane.h>") << true;
        QTest::newRow("blanks after the hash")
            << QByteArray("#  include \"settings/Pane.h\"") << true;
        QTest::newRow("tabs everywhere")
            << QByteArray("\t#\tinclude\t<settings/sub/Pane.h>") << true;
        QTest::newRow("no blank before the path")
            << QByteArray("#include<settings/Pane.h>") << true;
        QTest::newRow("a layer below") << QByteArray("#include \"platform/Log.h\"") << false;
        QTest::newRow("a system header") << QByteArray("#include <sys/socket.h>") << false;
        QTest::newRow("its own folder's header") << QByteArray("#include \"Relay.h\"") << false;
        QTest::newRow("in a comment") << QByteArray("// #include \"settings/Pane.h\"") << false;
    }
    void everySpellingOfAnIncludeIsRead() {
        QFETCH(QByteArray, line);
        QFETCH(bool, caught);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(write(root.filePath(QStringLiteral("settings/Pane.h")), "#pragma once\n"));
        QVERIFY(write(root.filePath(QStringLiteral("platform/Log.h")), "#pragma once\n"));
        QVERIFY(write(root.filePath(QStringLiteral("platform/devtools/Relay.cpp")),
                      "#include <QObject>\n" + line + "\n\nint relay() { return 0; }\n"));
        int read = 0;
        const QStringList found = upwardIncludes(root.path(), QStringLiteral("platform"),
                                                 {QStringLiteral("platform")}, read);
        QCOMPARE(read, 2);
        QCOMPARE(found.size(), caught ? 1 : 0);
        if (caught)
            QVERIFY2(found.first().endsWith(QString::fromUtf8(line.trimmed())),
                     qPrintable(found.first()));
    }
};

QTEST_GUILESS_MAIN(IncludeLayersTest)
#include "IncludeLayersTest.moc"
