#include "models/IniText.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The settings file keeps the form QSettings reads and writes: what the store writes, QSettings
// reads back the same (and so does the store after a restart), and the other way round; what the
// store does not know stays in the file.
class IniTextTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString freshFile() { return m_dir.filePath(QStringLiteral("%1.ini").arg(++m_files)); }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every key QSettings reads from the text, with its value as text.
    static QMap<QString, QString> readByQSettings(const QString& path) {
        QMap<QString, QString> values;
        QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            values.insert(key, settings.value(key).toString());
        return values;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void theStoresTextReadsBackInQSettings_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // What reading it back gives, as text.
        QTest::addColumn<QString>("text");
        const QString nul(QChar(0));
        const auto row = [](const char* name, const QString& key, const QVariant& value,
                            const QString& text) { QTest::newRow(name) << key << value << text; };
        const QString k = QStringLiteral("ai_system_prompt");
        row("plain", k, QStringLiteral("hello world"), QStringLiteral("hello world"));
        row("empty", k, QString(), QString());
        row("a comma", k, QStringLiteral("Answer briefly, in English"),
            QStringLiteral("Answer briefly, in English"));
        row("a semicolon", k, QStringLiteral("brief; clear"), QStringLiteral("brief; clear"));
        row("an equals sign", k, QStringLiteral("x=1"), QStringLiteral("x=1"));
        row("quotes and backslashes", k, QStringLiteral(R"(say "hi" \ C:\dir\)"),
            QStringLiteral(R"(say "hi" \ C:\dir\)"));
        row("a leading @", k, QStringLiteral("@home"), QStringLiteral("@home"));
        row("two leading @", k, QStringLiteral("@@home"), QStringLiteral("@@home"));
        row("what looks like a typed value", k, QStringLiteral("@Variant(x)"),
            QStringLiteral("@Variant(x)"));
        row("blanks at both ends", k, QStringLiteral("  spaced \t "),
            QStringLiteral("  spaced \t "));
        row("line breaks and tabs", k, QStringLiteral("one\ntwo\r\n\tthree"),
            QStringLiteral("one\ntwo\r\n\tthree"));
        row("control characters before hex digits", k,
            QStringLiteral("\x01"
                           "1a\x1f"
                           "f\x7f"),
            QStringLiteral("\x01"
                           "1a\x1f"
                           "f\x7f"));
        row("a nul before digits", k, nul + QStringLiteral("12") + nul,
            nul + QStringLiteral("12") + nul);
        row("beyond ASCII", k, QStringLiteral("Grüße ✓ 😀"), QStringLiteral("Grüße ✓ 😀"));
        row("comment and section marks", k, QStringLiteral("; not [a] # comment"),
            QStringLiteral("; not [a] # comment"));
        row("true", QStringLiteral("ai_zero_data_retention"), true, QStringLiteral("true"));
        row("false", QStringLiteral("ai_zero_data_retention"), false, QStringLiteral("false"));
        row("a 64-bit number", QStringLiteral("ai_max_steps"), qint64(1) << 40,
            QStringLiteral("1099511627776"));
        row("a negative number", QStringLiteral("ai_max_steps"), qint64(-5), QStringLiteral("-5"));
        row("a fraction", QStringLiteral("ai_temperature"), 0.7, QStringLiteral("0.7"));
        row("a tiny fraction", QStringLiteral("ai_temperature"), 1e-20, QStringLiteral("1e-20"));
        row("a key with a space", QStringLiteral("byok_lm studio_model"),
            QStringLiteral("qwen3:8b"), QStringLiteral("qwen3:8b"));
        row("a key beyond ASCII", QStringLiteral("clé ✓"), QStringLiteral("v"),
            QStringLiteral("v"));
    }

    void theStoresTextReadsBackInQSettings() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        IniText ini;
        ini.setValue(key, value);
        const QString path = freshFile();
        writeFile(path, ini.text());
        const QMap<QString, QString> read = readByQSettings(path);
        QCOMPARE(read.keys(), QStringList{key});
        QCOMPARE(read.value(key), text);
        // And as the store reads it after a restart.
        QCOMPARE(IniText::parse(ini.text()).value(key).toString(), text);
    }

    void qsettingsTextReadsBackInTheStore_data() { theStoresTextReadsBackInQSettings_data(); }
    void qsettingsTextReadsBackInTheStore() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        const QString path = freshFile();
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(key, value);
        }
        const IniText ini = IniText::parse(readFile(path));
        QVERIFY(ini.contains(key));
        QCOMPARE(ini.value(key).typeId(), QMetaType::QString);
        QCOMPARE(ini.value(key).toString(), text);
    }

    // Text as people and other programs write it: both read the same values from it.
    void writtenByHand_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("blanks around") << QByteArray("[General]\n  ai_max_steps =  12  \n");
        QTest::newRow("no section") << QByteArray("ai_max_steps=12\nai_temperature=0.5\n");
        QTest::newRow("lower-case section") << QByteArray("[general]\nai_max_steps=12\n");
        QTest::newRow("comments") << QByteArray(
            "; settings\n[General]\n;ai_max_steps=1\nai_max_steps=12 ; twelve\n");
        QTest::newRow("quoted") << QByteArray("[General]\nai_system_prompt=\"a; b, c\" \n");
        QTest::newRow("quoted over lines")
            << QByteArray("[General]\nai_system_prompt=\"one\ntwo\"\nai_max_steps=3\n");
        QTest::newRow("carried on") << QByteArray("[General]\nai_system_prompt=one\\\ntwo\n");
        QTest::newRow("CR LF") << QByteArray("[General]\r\nai_max_steps=12\r\nx=y\r\n");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[General]\nai_max_steps=12\n");
        QTest::newRow("escapes") << QByteArray(
            "[General]\nai_system_prompt=\\x41\\102\\t\\q\\\"x\\\"\\x\nother=a\\\n");
        QTest::newRow("a list") << QByteArray("[General]\nai_system_prompt=a, \"b\" , c\n");
        QTest::newRow("typed values")
            << QByteArray("[General]\na=@String(x)\nb=@@y\nc=@z\nd=@Invalid()\ne=@ByteArray(q)\n");
        QTest::newRow("repeated") << QByteArray("[General]\nai_max_steps=1\nai_max_steps=2\n");
        QTest::newRow("escaped keys")
            << QByteArray("[General]\nbyok_lm%20studio_model=m\nk%U00E9y=v\nlone%=w\n");
        QTest::newRow("a line without a value") << QByteArray("[General]\njunk\nai_max_steps=4\n");
    }
    void writtenByHand() {
        QFETCH(QByteArray, text);
        const QString path = freshFile();
        writeFile(path, text);
        const QMap<QString, QString> expected = readByQSettings(path);
        QVERIFY(!expected.isEmpty());
        const IniText ini = IniText::parse(text);
        for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry) {
            const QVariant value = ini.value(entry.key());
            const QString read = value.typeId() == QMetaType::QStringList
                                     ? value.toStringList().join(QLatin1Char(','))
                                     : value.toString();
            const QVariant theirs = QSettings(path, QSettings::IniFormat).value(entry.key());
            // A typed value the store does not read (a byte array) only needs to be there.
            if (theirs.typeId() == QMetaType::QByteArray)
                QVERIFY2(ini.contains(entry.key()), qPrintable(entry.key()));
            else if (theirs.typeId() == QMetaType::QStringList)
                QCOMPARE(read, theirs.toStringList().join(QLatin1Char(',')));
            else
                QCOMPARE(read, entry.value());
        }
    }

    // The store rewrites the whole file: whatever else it held (lists, typed values, other
    // sections) reads as it did before, and only the key set changes.
    void whatTheStoreDoesNotKnowStays() {
        const QString path = freshFile();
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("ai_max_steps"), 12);
            settings.setValue(QStringLiteral("recent"), QStringList{"a, b", "@c"});
            settings.setValue(QStringLiteral("geometry"), QRect(1, 2, 3, 4));
            settings.setValue(QStringLiteral("stamp"), QDateTime(QDate(2024, 5, 6), QTime(7, 8)));
            settings.setValue(QStringLiteral("raw"), QByteArray("\x01\xff", 2));
            settings.setValue(QStringLiteral("Window/size"), QSize(640, 480));
            settings.setValue(QStringLiteral("Window/title"), QStringLiteral("x; y"));
        }
        writeFile(path, readFile(path) + "; a comment\n[Other]\nk = v\n");
        QMap<QString, QVariant> before;
        {
            QSettings settings(path, QSettings::IniFormat);
            for (const QString& key : settings.allKeys())
                before.insert(key, settings.value(key));
        }
        IniText ini = IniText::parse(readFile(path));
        // The typed values read as not set here, yet they are there.
        QVERIFY(!ini.value(QStringLiteral("geometry")).isValid());
        ini.setValue(QStringLiteral("ai_max_steps"), qint64(13));
        writeFile(path, ini.text());

        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.allKeys().size(), before.size());
        for (auto entry = before.cbegin(); entry != before.cend(); ++entry) {
            if (entry.key() == QLatin1String("ai_max_steps"))
                QCOMPARE(settings.value(entry.key()).toString(), QStringLiteral("13"));
            else
                QCOMPARE(settings.value(entry.key()), entry.value());
        }
    }
};

QTEST_GUILESS_MAIN(IniTextTest)
#include "IniTextTest.moc"
