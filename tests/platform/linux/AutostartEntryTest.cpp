#include "platform/linux/AutostartEntry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The autostart entry, written into a temporary home.
class AutostartEntryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    static QString read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The Exec line as a desktop environment reads it back: string escapes first, then the
    // quoting of the argument, then "%%".
    static QString unquote(const QString& exec) {
        QString unescaped;
        for (int i = 0; i < exec.size(); ++i) {
            if (exec[i] == u'\\' && i + 1 < exec.size()) {
                const QChar next = exec[++i];
                unescaped += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
            } else {
                unescaped += exec[i];
            }
        }
        QString argument;
        if (unescaped.startsWith(u'"')) {
            for (int i = 1; i < unescaped.size() - 1; ++i) {
                if (unescaped[i] == u'\\')
                    ++i;
                argument += unescaped[i];
            }
        } else {
            argument = unescaped;
        }
        return argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }

private slots:
    void init() {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    }

    void installsAndRemovesTheEntry() {
        const QString path = m_home.path() + "/config/autostart/tovix.desktop";
        QCOMPARE(AutostartEntry::path(), path);
        QVERIFY(!AutostartEntry::isInstalled());

        QString error;
        QVERIFY2(AutostartEntry::install("/usr/bin/tovix", &error), qPrintable(error));
        QVERIFY(AutostartEntry::isInstalled());
        const QString entry = read(path);
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        QVERIFY(entry.contains("\nExec=/usr/bin/tovix\n"));

        // Installing again replaces the entry.
        QVERIFY(AutostartEntry::install("/opt/tovix/bin/tovix"));
        QVERIFY(read(path).contains("\nExec=/opt/tovix/bin/tovix\n"));

        QVERIFY(AutostartEntry::remove(&error));
        QVERIFY(!QFile::exists(path));
        QVERIFY(AutostartEntry::remove(&error)); // nothing to remove is fine
    }

    void configHomeMustBeAbsolute_data() {
        QTest::addColumn<QByteArray>("configHome");
        QTest::addColumn<QString>("folder");
        QTest::newRow("unset") << QByteArray() << "/.config";
        QTest::newRow("relative") << QByteArray("config") << "/.config";
        QTest::newRow("absolute") << QByteArray("ABS") << "/elsewhere";
    }
    void configHomeMustBeAbsolute() {
        QFETCH(QByteArray, configHome);
        QFETCH(QString, folder);
        if (configHome == "ABS")
            configHome = (m_home.path() + "/elsewhere").toUtf8();
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome);
        QCOMPARE(AutostartEntry::path(), m_home.path() + folder + "/autostart/tovix.desktop");
        QVERIFY(AutostartEntry::install("/usr/bin/tovix"));
        QVERIFY(QFile::exists(m_home.path() + folder + "/autostart/tovix.desktop"));
    }

    void execIsQuotedForTheDesktopEntry_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/tovix"
                               << "/usr/bin/tovix";
        QTest::newRow("space") << "/home/ada/My Apps/tovix"
                               << "\"/home/ada/My Apps/tovix\"";
        QTest::newRow("percent") << "/opt/100%/tovix"
                                 << "/opt/100%%/tovix";
        QTest::newRow("dollar and quote") << "/opt/$HOME\"x/tovix"
                                          << "\"/opt/\\\\$HOME\\\\\"x/tovix\"";
        QTest::newRow("backslash") << "/opt/a\\b/tovix"
                                   << "\"/opt/a\\\\\\\\b/tovix\"";
        QTest::newRow("backquote and semicolon") << "/opt/`rm -rf`;/tovix"
                                                 << "\"/opt/\\\\`rm -rf\\\\`;/tovix\"";
        QTest::newRow("line break") << "/opt/a\nb/tovix"
                                    << "\"/opt/a\\nb/tovix\"";
    }
    void execIsQuotedForTheDesktopEntry() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(AutostartEntry::execValue(program), exec);
        QCOMPARE(unquote(exec), program);
    }

    void entryValidates() {
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QVERIFY(AutostartEntry::install("/home/ada/My Apps/100% \"tovix\""));
        QProcess check;
        check.start(validator, {AutostartEntry::path()});
        QVERIFY(check.waitForFinished(Patience::processMs));
        QCOMPARE(QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError()),
                 QString());
        QCOMPARE(check.exitCode(), 0);
    }

    void failuresAreReported() {
        QString error;
        QVERIFY(!AutostartEntry::install("tovix", &error)); // a relative path runs anything
        QVERIFY(!error.isEmpty());

        // The autostart folder cannot be made where a file stands.
        QFile blocker(m_home.path() + "/blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", blocker.fileName().toUtf8());
        error.clear();
        QVERIFY(!AutostartEntry::install("/usr/bin/tovix", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!AutostartEntry::isInstalled());
    }
};

QTEST_GUILESS_MAIN(AutostartEntryTest)
#include "AutostartEntryTest.moc"
