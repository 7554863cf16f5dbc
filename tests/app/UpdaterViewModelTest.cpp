#include "app/UpdaterViewModel.h"

#include "BuildConfig.h"
#include "models/SettingsStore.h"
#include "platform/update/UpdateTestSupport.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class UpdaterViewModelTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    QTemporaryDir m_data;
    TestSigningKey m_key;

private slots:
    void initTestCase() {
        SettingsStore::useFile(m_config.filePath(QStringLiteral("settings.ini")));
    }

    void init() {
        SettingsStore::shared().remove(QString::fromLatin1(SettingsKeys::updateLastCheckTime.name));
    }

    void checksAndDownloadsOnItsOwnAndOnRequest() {
        UpdateServer server;
        QVERIFY(server.isListening());
        const QByteArray release = "tovix 1.2";
        server.files[QStringLiteral("/tovix.bin")] = release;
        server.files[QStringLiteral("/appcast.xml")] =
            testFeed({{QStringLiteral("1.2"), server.url(QStringLiteral("/tovix.bin")).toString(),
                       QString::number(release.size()), m_key.sign(release)}});
        UpdaterConfig config;
        config.feedUrl = server.url(QStringLiteral("/appcast.xml"));
        config.publicKey = m_key.publicKeyBase64();
        // The local test server speaks plain http.
        config.allowsPlainHttp = true;
        config.currentVersion = QStringLiteral("1.0");
        config.downloadFolder = m_data.filePath(QStringLiteral("updates"));

        UpdaterViewModel model(config);
        Updater& updater = model.controller().updater();
        QVERIFY(model.canCheckForUpdates());
        QVERIFY(updater.automaticallyChecksForUpdates());
        QVERIFY(updater.automaticallyDownloadsUpdates());

        // Never checked before, so the scheduled check runs at once and downloads by itself;
        // the menu entry is unavailable meanwhile.
        QSignalSpy canCheck(&model, &UpdaterViewModel::canCheckForUpdatesChanged);
        QSignalSpy downloaded(&updater, &Updater::updateDownloaded);
        QVERIFY(downloaded.wait(Patience::eventMs));
        QCOMPARE(downloaded[0][2].toBool(), false);
        QCOMPARE(canCheck.count(), 2);
        QCOMPARE(canCheck[0][0].toBool(), false);
        QVERIFY(model.canCheckForUpdates());
        QTRY_VERIFY(model.controller().windows().currentWindow());
        // The time of the check is kept in the settings, for the next launch.
        QVERIFY(SettingsStore::shared().value(SettingsKeys::updateLastCheckTime) > 0);
        QCOMPARE(updater.lastUpdateCheckDate().toMSecsSinceEpoch(),
                 SettingsStore::shared().value(SettingsKeys::updateLastCheckTime));

        model.checkForUpdates();
        QVERIFY(!model.canCheckForUpdates());
        QVERIFY(downloaded.wait(Patience::eventMs));
        QCOMPARE(downloaded[1][2].toBool(), true);
        auto* box = qobject_cast<QMessageBox*>(model.controller().windows().currentWindow());
        QVERIFY(box);
        QVERIFY(box->informativeText().contains(downloaded[1][1].toString()));
    }

    void withoutConfigurationTheCheckIsUnavailable() {
        UpdaterConfig config;
        config.currentVersion = QStringLiteral("1.0");
        UpdaterViewModel model(config);
        QVERIFY(!model.canCheckForUpdates());
        model.checkForUpdates();
        auto* box = qobject_cast<QMessageBox*>(model.controller().windows().currentWindow());
        QVERIFY(box);
        QCOMPARE(box->informativeText(), Updater::notConfiguredMessage());
        QVERIFY(!model.canCheckForUpdates());
    }

    void theBuildWithoutAFeedIsNotConfigured() {
        if (QByteArray(BuildConfig::updateFeedUrl).trimmed().size() > 0)
            QSKIP("this build sets an update feed");
        UpdaterViewModel model;
        QVERIFY(!model.canCheckForUpdates());
    }
};

QTEST_MAIN(UpdaterViewModelTest)
#include "UpdaterViewModelTest.moc"
