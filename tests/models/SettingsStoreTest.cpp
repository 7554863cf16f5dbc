#include "models/SettingsStore.h"
#include "models/AppearanceMode.h"
#include "models/SharedSettings.h"

#include "server/StdoutCapture.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row per key: how to read it (through the same typed key or accessor the application uses) and
// how to write it.
struct KeyRow {
    QString key;
    QVariant defaultValue; // invalid: the key has no default and reads as not set
    QVariant sample;
    std::function<QVariant()> read;
    std::function<void(const QVariant&)> write;
};

template <typename Key> KeyRow row(const Key& key, QVariant def, QVariant sample) {
    KeyRow r{QString::fromLatin1(key.name), def, sample, {}, {}};
    r.read = [key] { return QVariant::fromValue(SettingsStore::shared().value(key)); };
    if constexpr (std::is_same_v<Key, BoolKey>)
        r.write = [key](const QVariant& v) { SettingsStore::shared().setValue(key, v.toBool()); };
    else if constexpr (std::is_same_v<Key, IntKey>)
        r.write = [key](const QVariant& v) {
            SettingsStore::shared().setValue(key, v.toLongLong());
        };
    else if constexpr (std::is_same_v<Key, DoubleKey>)
        r.write = [key](const QVariant& v) { SettingsStore::shared().setValue(key, v.toDouble()); };
    else
        r.write = [key](const QVariant& v) { SettingsStore::shared().setValue(key, v.toString()); };
    return r;
}

template <typename Key, typename Value>
KeyRow row(const SharedSetting<Key, Value>& setting, QVariant def, QVariant sample) {
    KeyRow r{setting.key(), def, sample, {}, {}};
    r.read = [setting] { return QVariant::fromValue(setting.value()); };
    r.write = [setting](const QVariant& v) { setting = v.value<Value>(); };
    return r;
}

KeyRow optionalRow(const QString& key, QVariant sample) {
    KeyRow r{key, QVariant(), sample, {}, {}};
    r.read = [key] {
        const auto v = SettingsStore::shared().optionalString(key);
        return v ? QVariant(*v) : QVariant();
    };
    r.write = [key](const QVariant& v) { SettingsStore::shared().setString(key, v.toString()); };
    return r;
}

const QList<KeyRow>& keyRows() {
    using namespace SettingsKeys;
    static const QList<KeyRow> rows{
        row(isOnboardingCompleted, false, true),
        optionalRow(QString::fromLatin1(lastVersion.name), QStringLiteral("1.4.2")),
        row(launchAtLogin, false, true),
        row(aiDefaultModel, QStringLiteral("Gemini 2.5 Flash"), QStringLiteral("Claude Opus 4.5")),
        row(aiImageModel, QStringLiteral("DALL-E 3"), QStringLiteral("Nano Banana")),
        row(aiTemperature, 0.7, 1.25),
        row(aiMaxSteps, qint64(30), qint64(5)),
        row(aiSystemPrompt, QStringLiteral("You are Tovix, a helpful AI assistant."),
            QStringLiteral("Answer briefly, in English; no lists.")),
        row(aiZeroDataRetentionSetting, true, false),
        row(appearanceModeSetting, QStringLiteral("Solid"), QStringLiteral("Glassy")),
        row(appearancePresetSetting, QStringLiteral("System"), QStringLiteral("Custom")),
        row(appearanceBackgroundColorSetting, QStringLiteral("#1F1F1F"), QStringLiteral("#000000")),
        row(appearanceForegroundColorSetting, QStringLiteral("#FFFFFF"), QStringLiteral("#EEEEEE")),
        row(appearanceAccentColorSetting, QStringLiteral("#666666"), QStringLiteral("#FF8800")),
        row(appearanceBorderRadiusSetting, 12.0, 4.5),
        row(browserCdpUrlSetting, QString(), QStringLiteral("http://127.0.0.1:9222")),
        row(browserDetectedCdpUrlHashSetting, QString(), QStringLiteral("5e6f")),
        row(browserHeadlessSetting, false, true),
        row(browserViewportWidthSetting, qint64(1280), qint64(1920)),
        row(browserViewportHeightSetting, qint64(720), qint64(1080)),
        row(browserUseDailyDriverSetting, false, true),
        row(browserUserDataDirSetting, QString(), QStringLiteral("/home/a b/.config/chromium")),
        row(byokEnabled, false, true),
        optionalRow(byokModel(u"ollama"), QStringLiteral("qwen3")),
        optionalRow(byokModel(u"lm studio"), QStringLiteral("local, model")),
        row(shortcutQuickActionsCode, qint64(49), qint64(0)),
        row(shortcutQuickActionsMods, qint64(2048), qint64(0)),
        row(shortcutFloatingChatCode, qint64(49), qint64(4)),
        row(shortcutFloatingChatMods, qint64(2560), qint64(256)),
        row(shortcutHistoryCode, qint64(4), qint64(36)),
        row(shortcutHistoryMods, qint64(2048), qint64(4096)),
        row(shortcutChatSendCode, qint64(36), qint64(76)),
        row(shortcutChatSendMods, qint64(0), qint64(512)),
        row(shortcutNewChatCode, qint64(36), qint64(45)),
        row(shortcutNewChatMods, qint64(2048), qint64(256)),
    };
    return rows;
}

constexpr uint nobody = 65534;

void writeFile(const QString& path, const QByteArray& bytes, int mode) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compares the way the reader's type does (QVariant would not equate qint64 and int rows).
void compareValue(const QVariant& actual, const QVariant& expected) {
    QCOMPARE(actual.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(actual.toString(), expected.toString());
}

} // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT
private:
    static constexpr QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QTemporaryDir m_dir;
    QString m_file;
    int m_fileNumber = 0;

private slots:
    void init() {
        // A fresh, empty settings file for every test.
        m_file = m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_fileNumber));
        SettingsStore::useFile(m_file);
    }

    void keys_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < keyRows().size(); ++i)
            QTest::newRow(qPrintable(keyRows()[i].key)) << i;
    }

    void keys() {
        QFETCH(int, index);
        const KeyRow& r = keyRows()[index];

        // Empty store: the default (or not set).
        compareValue(r.read(), r.defaultValue);

        // A write is seen at once, announces its key, and survives a restart of the store.
        QSignalSpy spy(&SettingsStore::shared(), &SettingsStore::changed);
        r.write(r.sample);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), r.key);
        compareValue(r.read(), r.sample);
        SettingsStore::useFile(m_file);
        compareValue(r.read(), r.sample);
        QVERIFY(SettingsStore::shared().contains(r.key));

        // Removing the key brings the default back.
        SettingsStore::shared().remove(r.key);
        QCOMPARE(spy.count(), 2);
        compareValue(r.read(), r.defaultValue);
    }

    void keysOfTheSameTypeDoNotShareDefaults() {
        // Guards against a copy-paste slip between neighbouring keys.
        QCOMPARE(browserViewportWidthSetting.value(), qint64(1280));
        QCOMPARE(browserViewportHeightSetting.value(), qint64(720));
    }

    void unreadableValuesReadAsTheDefault_data() {
        QTest::addColumn<QString>("iniText");
        QTest::newRow("text under an Int key") << QStringLiteral("ai_max_steps=many");
        QTest::newRow("fraction under an Int key") << QStringLiteral("ai_max_steps=2.5");
        QTest::newRow("text under a Bool key") << QStringLiteral("ai_zero_data_retention=maybe");
        QTest::newRow("text under a Double key") << QStringLiteral("ai_temperature=warm");
    }

    void unreadableValuesReadAsTheDefault() {
        QFETCH(QString, iniText);
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + iniText.toUtf8() + "\n");
        file.close();
        SettingsStore::useFile(m_file);
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiMaxSteps), qint64(30));
        QCOMPARE(aiZeroDataRetentionSetting.value(), true);
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiTemperature), 0.7);
    }

    void intsAreSixtyFourBit() {
        const qint64 big = (qint64(1) << 40) + 7;
        SettingsStore::shared().setInt(QStringLiteral("ai_max_steps"), big);
        SettingsStore::useFile(m_file);
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiMaxSteps), big);
    }

    // The settings hold the address of a detected browser's DevTools, whose path is its secret:
    // no other user may read them, also from a file that someone made readable before.
    void theSettingsFileIsTheUsersAlone() {
        browserCdpUrlSetting = QStringLiteral("ws://127.0.0.1:1/devtools/browser/5ec2e7");
        SettingsStore::useFile(m_file);
        QCOMPARE(browserCdpUrlSetting.value(),
                 QStringLiteral("ws://127.0.0.1:1/devtools/browser/5ec2e7"));
        QCOMPARE(QFileInfo(m_file).permissions() & others, QFileDevice::Permissions());

        const QString older = m_dir.filePath(QStringLiteral("older.ini"));
        QFile file(older);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nai_max_steps=12\n");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        SettingsStore::useFile(older);
        QCOMPARE(QFileInfo(older).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiMaxSteps), qint64(12));
        SettingsStore::shared().setInt(QStringLiteral("ai_max_steps"), 13);
        SettingsStore::useFile(m_file);
        QCOMPARE(QFileInfo(older).permissions() & others, QFileDevice::Permissions());
    }

    // Dotfile managers make the settings file a symbolic link. The file it names is used only when
    // it is a regular file of the user's own in folders no other user can change, and is then made
    // the user's alone; any other file is neither read nor written, the defaults apply, changes
    // are kept for this run, and the log says why.
    void theSettingsFileIsUsedOnlyWhenItIsTheUsers_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<uint>("fileOwner");
        QTest::addColumn<uint>("folderOwner");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("why");
        const uint ours = ::geteuid();
        QTest::newRow("a link to a file of ours")
            << "ours.ini" << true << ours << ours << 0700 << QString();
        QTest::newRow("a link to a file not made yet")
            << "later.ini" << false << ours << ours << 0700 << QString();
        QTest::newRow("a link to a file in a folder only owners may change")
            << "sticky.ini" << true << ours << ours << 01777 << QString();
        QTest::newRow("a link to another user's file")
            << "theirs.ini" << true << nobody << ours << 0700
            << QStringLiteral("it belongs to another user");
        QTest::newRow("a link into a folder of another user")
            << "their-folder.ini" << true << ours << nobody << 0755
            << QStringLiteral("a folder above it belongs to another user");
        QTest::newRow("a link into a folder others may write to")
            << "open-folder.ini" << true << ours << ours << 0777
            << QStringLiteral("other users may change a folder above it");
        QTest::newRow("a link to a pipe") << "pipe.fifo" << true << ours << ours << 0700
                                          << QStringLiteral("it is not a regular file");
    }
    void theSettingsFileIsUsedOnlyWhenItIsTheUsers() {
        QFETCH(QString, target);
        QFETCH(bool, exists);
        QFETCH(uint, fileOwner);
        QFETCH(uint, folderOwner);
        QFETCH(int, folderMode);
        QFETCH(QString, why);
        if ((fileOwner != ::geteuid() || folderOwner != ::geteuid()) && ::geteuid() != 0)
            QSKIP("another user's file or folder needs root");
        const QString folder = m_dir.filePath(QTest::currentDataTag());
        const QString real = folder + '/' + target;
        const QString link = folder + QStringLiteral(".ini");
        QVERIFY(QDir().mkpath(folder));
        const bool pipe = target.endsWith(QStringLiteral(".fifo"));
        if (pipe) {
            QCOMPARE(::mkfifo(QFile::encodeName(real).constData(), 0600), 0);
        } else if (exists) {
            writeFile(real, "[General]\nai_max_steps=12\n", 0644);
            QCOMPARE(::chown(QFile::encodeName(real).constData(), fileOwner, fileOwner), 0);
        }
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), folderOwner, folderOwner), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
        QVERIFY(QFile::link(real, link));
        const QByteArray before = pipe ? QByteArray() : readFile(real);

        StdoutCapture log;
        SettingsStore::useFile(link);
        const QString address = QStringLiteral("ws://127.0.0.1:1/devtools/browser/5ec2e7");
        browserCdpUrlSetting = address;
        SettingsStore::shared().setInt(QStringLiteral("ai_temperature_steps"), 3);
        SettingsStore::shared().sync();
        QVERIFY(QFileInfo(link).isSymLink());
        // What was set reads back in this run, whatever the file.
        QCOMPARE(browserCdpUrlSetting.value(), address);
        if (!why.isEmpty()) {
            QVERIFY2(log.text().contains(QStringLiteral("⚠️ The settings file is not used (") +
                                         why + QStringLiteral("): the defaults apply")),
                     qPrintable(log.text()));
            QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiMaxSteps), qint64(30));
            // The other file is as it was.
            if (!pipe) {
                QCOMPARE(readFile(real), before);
                QCOMPARE(QFileInfo(real).ownerId(), fileOwner);
            }
            return;
        }
        QVERIFY2(!log.text().contains(QStringLiteral("⚠️")), qPrintable(log.text()));
        QVERIFY(readFile(real).contains("5ec2e7"));
        QCOMPARE(QFileInfo(real).permissions() & others, QFileDevice::Permissions());
        if (exists)
            QCOMPARE(SettingsStore::shared().value(SettingsKeys::aiMaxSteps), qint64(12));
    }

    // The file in another user's folder: that user swaps it for a file of their own that anyone
    // may read and write. Nothing of ours lands in the folder, before the swap or after.
    void aSwapBesideTheFileLeavesNothingOfOursReadable() {
        if (::geteuid() != 0)
            QSKIP("another user's folder needs root");
        const QString folder = m_dir.filePath(QStringLiteral("swapped"));
        const QString real = folder + QStringLiteral("/tovix.ini");
        const QString link = m_dir.filePath(QStringLiteral("swapped.ini"));
        QVERIFY(QDir().mkpath(folder));
        writeFile(real, "[General]\nai_max_steps=12\n", 0600);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QVERIFY(QFile::link(real, link));
        SettingsStore::useFile(link);
        browserCdpUrlSetting = QStringLiteral("ws://127.0.0.1:1/devtools/browser/before");

        // The swap, as the folder's owner may make it at any time.
        const QString theirs = folder + QStringLiteral("/theirs");
        writeFile(theirs, "[General]\nbrowser_cdp_url=ws://their.example/\n", 0666);
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), nobody, nobody), 0);
        QCOMPARE(
            ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(real).constData()),
            0);
        browserCdpUrlSetting = QStringLiteral("ws://127.0.0.1:1/devtools/browser/after");
        SettingsStore::shared().setInt(QStringLiteral("ai_max_steps"), 13);
        SettingsStore::shared().sync();

        QCOMPARE(browserCdpUrlSetting.value(),
                 QStringLiteral("ws://127.0.0.1:1/devtools/browser/after"));
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            const QByteArray text = readFile(file.filePath());
            QVERIFY2(!text.contains("devtools/browser"), qPrintable(file.fileName()));
        }
        QCOMPARE(QFileInfo(real).ownerId(), nobody);
        QCOMPARE(readFile(real), QByteArray("[General]\nbrowser_cdp_url=ws://their.example/\n"));
    }

    // Each change replaces the file with a whole new one. On a nearly full disk a change is saved,
    // or it is not and says so (once in the log, and in saveFailure() for the panes) while the
    // file stays as it was: nothing set before is ever lost, and a restart reads what was saved.
    // The next change tries again. A long system prompt makes the file, or the change, take a
    // second page of the disk.
    void aFullDiskLosesNoSetting_data() {
        QTest::addColumn<int>("freeKiB");
        QTest::addColumn<int>("promptBefore");
        QTest::addColumn<int>("promptAfter");
        QTest::addColumn<bool>("saved");
        QTest::newRow("0 KiB free") << 0 << 40 << 50 << false;
        QTest::newRow("4 KiB free") << 4 << 40 << 50 << true;
        QTest::newRow("8 KiB free") << 8 << 40 << 50 << true;
        QTest::newRow("0 KiB free, a change to two pages") << 0 << 40 << 6000 << false;
        QTest::newRow("4 KiB free, a change to two pages") << 4 << 40 << 6000 << false;
        QTest::newRow("8 KiB free, a change to two pages") << 8 << 40 << 6000 << true;
        QTest::newRow("4 KiB free, a file of two pages") << 4 << 6000 << 6010 << false;
        QTest::newRow("8 KiB free, a file of two pages") << 8 << 6000 << 6010 << true;
    }
    void aFullDiskLosesNoSetting() {
        QFETCH(int, freeKiB);
        QFETCH(int, promptBefore);
        QFETCH(int, promptAfter);
        QFETCH(bool, saved);
        SmallDisk disk;
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const auto back = qScopeGuard([this] { SettingsStore::useFile(m_file); });
        const QString file = disk.filePath(QStringLiteral("tovix/tovix.conf"));
        SettingsStore& store = SettingsStore::shared();
        SettingsStore::useFile(file);
        // What the user set before; the custom shortcut is the one a reset would cost most.
        const QString before(promptBefore, QLatin1Char('b'));
        const QString after(promptAfter, QLatin1Char('a'));
        store.setValue(SettingsKeys::aiSystemPrompt, before);
        store.setValue(SettingsKeys::aiZeroDataRetention, false);
        store.setValue(SettingsKeys::shortcutQuickActionsCode, 0);
        store.setValue(SettingsKeys::shortcutQuickActionsMods, 256 | 2048);
        QCOMPARE(store.saveFailure(), QString());
        const QByteArray bytesBefore = readFile(file);
        QVERIFY2(disk.leaveFree(freeKiB), qPrintable(QString::number(disk.freeKiB())));

        StdoutCapture log;
        QSignalSpy failures(&store, &SettingsStore::saveFailureChanged);
        store.setValue(SettingsKeys::aiSystemPrompt, after);
        QCOMPARE(store.value(SettingsKeys::aiSystemPrompt), after);
        QCOMPARE(store.saveFailure(),
                 saved ? QString() : QStringLiteral("No space left on device"));
        // Nothing half-written is left beside the file.
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"tovix.conf"});
        if (!saved)
            QCOMPARE(readFile(file), bytesBefore);
        {
            const SettingsStore restarted(file);
            QCOMPARE(restarted.value(SettingsKeys::aiSystemPrompt), saved ? after : before);
            QCOMPARE(restarted.value(SettingsKeys::aiZeroDataRetention), false);
            QCOMPARE(restarted.value(SettingsKeys::shortcutQuickActionsCode), qint64(0));
            QCOMPARE(restarted.value(SettingsKeys::shortcutQuickActionsMods), qint64(256 | 2048));
        }

        if (saved) {
            QVERIFY2(!log.text().contains(QStringLiteral("⚠️")), qPrintable(log.text()));
            QCOMPARE(failures.count(), 0);
        } else {
            // Another change on the same disk: tried again, and said no more than once.
            store.setValue(SettingsKeys::aiMaxSteps, 12);
            const QString text = log.text();
            QCOMPARE(text.count(QStringLiteral("⚠️")), 1);
            QCOMPARE(
                text.count(QStringLiteral("⚠️ Settings not saved: No space left on device\n")),
                1);
            QCOMPARE(failures.count(), 1);
        }

        // With room again, the next change saves every change kept.
        disk.makeRoom();
        store.setValue(SettingsKeys::aiMaxSteps, 12);
        store.setValue(SettingsKeys::aiTemperature, 0.3);
        QCOMPARE(store.saveFailure(), QString());
        const SettingsStore restarted(file);
        QCOMPARE(restarted.value(SettingsKeys::aiSystemPrompt), after);
        QCOMPARE(restarted.value(SettingsKeys::aiMaxSteps), qint64(12));
        QCOMPARE(restarted.value(SettingsKeys::aiTemperature), 0.3);
        QCOMPARE(restarted.value(SettingsKeys::aiZeroDataRetention), false);
        QCOMPARE(restarted.value(SettingsKeys::shortcutQuickActionsMods), qint64(256 | 2048));
    }

    // A link on the way to the settings file is followed only where nobody else could have made
    // it or could swap it. One of another user's (where fs.protected_symlinks is off), or one in
    // a folder others may change, could point at any file of the user's, which would then be
    // rewritten as settings and made 0600. The file it names is then neither read nor written.
    void aLinkOnTheWayIsFollowedOnlyWhereNobodyElseCouldSwapIt_data() {
        QTest::addColumn<uint>("linkOwner");
        QTest::addColumn<int>("folderMode"); // of the folder the link is in
        QTest::addColumn<uint>("folderGroup");
        QTest::addColumn<bool>("toAFolder"); // the link names a folder on the way, not the file
        QTest::addColumn<QString>("why");
        const uint ours = ::geteuid();
        const uint group = ::getegid();
        const QString theirLink = QStringLiteral("a link on its way belongs to another user");
        const QString openFolder = QStringLiteral("other users may change a folder above it");
        QTest::newRow("another user's link in a shared folder")
            << 4242u << 01777 << group << false << theirLink;
        QTest::newRow("another user's link to a folder, in a shared folder")
            << 4242u << 01777 << group << true << theirLink;
        QTest::newRow("another user's link in the user's folder")
            << 4242u << 0700 << group << false << theirLink;
        QTest::newRow("the user's link in a folder anyone may change")
            << ours << 0777 << group << false << openFolder;
        QTest::newRow("the user's link to a folder, in a folder anyone may change")
            << ours << 0777 << group << true << openFolder;
        QTest::newRow("the user's link in a folder another group may change")
            << ours << 0770 << 4242u << false << openFolder;
        QTest::newRow("the user's link in the user's folder")
            << ours << 0700 << group << false << QString();
        QTest::newRow("the user's link to a folder, in the user's folder")
            << ours << 0700 << group << true << QString();
        // Nobody else may rename or remove it there.
        QTest::newRow("the user's link in a shared folder")
            << ours << 01777 << group << false << QString();
    }
    void aLinkOnTheWayIsFollowedOnlyWhereNobodyElseCouldSwapIt() {
        QFETCH(uint, linkOwner);
        QFETCH(int, folderMode);
        QFETCH(uint, folderGroup);
        QFETCH(bool, toAFolder);
        QFETCH(QString, why);
        if ((linkOwner != ::geteuid() || folderGroup != ::getegid()) && ::geteuid() != 0)
            QSKIP("another user's link or folder needs root");
        // home/ holds the user's own files; shared/ the link, to a file or to a folder.
        const QString root = m_dir.filePath(QTest::currentDataTag());
        const QString home = root + QStringLiteral("/home");
        const QString shared = root + QStringLiteral("/shared");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/config")));
        QVERIFY(QDir().mkpath(shared));
        const QString victim = toAFolder ? home + QStringLiteral("/config/tovix.conf")
                                         : home + QStringLiteral("/bashrc");
        const QByteArray mine = "export EDITOR=vi\n";
        writeFile(victim, mine, 0644);
        const QString link =
            shared + (toAFolder ? QStringLiteral("/config") : QStringLiteral("/tovix.conf"));
        QVERIFY(QFile::link(
            toAFolder ? QStringLiteral("../home/config") : QStringLiteral("../home/bashrc"), link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), linkOwner, linkOwner), 0);
        QCOMPARE(::chown(QFile::encodeName(shared).constData(), ::geteuid(), folderGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), mode_t(folderMode)), 0);
        const QString path = toAFolder ? link + QStringLiteral("/tovix.conf") : link;

        StdoutCapture log;
        SettingsStore::useFile(path);
        const QString address = QStringLiteral("ws://127.0.0.1:1/devtools/browser/5ec2e7");
        browserCdpUrlSetting = address;
        SettingsStore::shared().setValue(SettingsKeys::aiMaxSteps, 13);
        // What was set reads back in this run, whatever became of it.
        QCOMPARE(browserCdpUrlSetting.value(), address);
        QVERIFY(QFileInfo(link).isSymLink());
        if (!why.isEmpty()) {
            QVERIFY2(log.text().contains(QStringLiteral("⚠️ The settings file is not used (") +
                                         why + QStringLiteral("): the defaults apply")),
                     qPrintable(log.text()));
            QCOMPARE(SettingsStore::shared().saveFailure(),
                     QStringLiteral("the settings file is not used (") + why + u')');
            QCOMPARE(readFile(victim), mine);
            QCOMPARE(QFileInfo(victim).permissions() & others,
                     QFileDevice::ReadGroup | QFileDevice::ReadOther);
            return;
        }
        QVERIFY2(!log.text().contains(QStringLiteral("⚠️")), qPrintable(log.text()));
        QCOMPARE(SettingsStore::shared().saveFailure(), QString());
        QVERIFY(readFile(victim).contains("5ec2e7"));
        QCOMPARE(QFileInfo(victim).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(SettingsStore(path).value(SettingsKeys::aiMaxSteps), qint64(13));
    }

    void appearanceModeFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<AppearanceMode>("mode");
        QTest::newRow("Solid") << QStringLiteral("Solid") << true << AppearanceMode::solid;
        QTest::newRow("Glassy") << QStringLiteral("Glassy") << true << AppearanceMode::glassy;
        QTest::newRow("lower case") << QStringLiteral("glassy") << false << AppearanceMode::solid;
        QTest::newRow("padded") << QStringLiteral(" Glassy") << false << AppearanceMode::solid;
        QTest::newRow("empty") << QString() << false << AppearanceMode::solid;
    }

    void appearanceModeFromText() {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(AppearanceMode, mode);
        const auto parsed = appearanceModeFromString(text);
        QCOMPARE(parsed.has_value(), known);
        QVERIFY(parsed.value_or(AppearanceMode::solid) == mode);
        if (known)
            QCOMPARE(toString(mode), text);
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
