#include "platform/update/StandardUpdaterController.h"

#include "platform/update/UpdateTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The standard windows reach each of their states against a real local update server.
class StandardUpdaterControllerTest : public QObject {
    Q_OBJECT

    TestSigningKey m_key;
    std::unique_ptr<UpdateServer> m_server;
    std::unique_ptr<QTemporaryDir> m_data;
    const QByteArray m_release = "tovix 1.2";

    UpdaterConfig config() const {
        UpdaterConfig config;
        config.feedUrl = m_server->url(QStringLiteral("/appcast.xml"));
        config.publicKey = m_key.publicKeyBase64();
        // The local test server speaks plain http.
        config.allowsPlainHttp = true;
        config.currentVersion = QStringLiteral("1.0");
        config.downloadFolder = m_data->filePath(QStringLiteral("updates"));
        return config;
    }

    void serveRelease(const QString& version) {
        m_server->files[QStringLiteral("/tovix.bin")] = m_release;
        m_server->files[QStringLiteral("/appcast.xml")] =
            testFeed({{version, m_server->url(QStringLiteral("/tovix.bin")).toString(),
                       QString::number(m_release.size()), m_key.sign(m_release)}});
    }

    static QMessageBox* messageBox(StandardUpdaterController& controller) {
        return qobject_cast<QMessageBox*>(controller.windows().currentWindow());
    }

private slots:
    void init() {
        m_server = std::make_unique<UpdateServer>();
        QVERIFY(m_server->isListening());
        m_data = std::make_unique<QTemporaryDir>();
    }

    void showsProgressThenUpToDate() {
        serveRelease(QStringLiteral("1.0"));
        StandardUpdaterController controller(config());
        controller.checkForUpdates();
        auto* progress = qobject_cast<QProgressDialog*>(controller.windows().currentWindow());
        QVERIFY(progress);
        QVERIFY(progress->isVisible());
        QTRY_VERIFY(messageBox(controller));
        QCOMPARE(messageBox(controller)->text(), QStringLiteral("You’re up to date!"));
        QVERIFY(messageBox(controller)->informativeText().contains(QStringLiteral("1.0")));
    }

    void tellsWhereTheDownloadedUpdateIs() {
        serveRelease(QStringLiteral("1.2"));
        StandardUpdaterController controller(config());
        controller.checkForUpdates();
        QTRY_VERIFY(messageBox(controller));
        QMessageBox* box = messageBox(controller);
        QCOMPARE(box->text(), QStringLiteral("A new version of tovix is available!"));
        QVERIFY(
            box->informativeText().contains(m_data->filePath(QStringLiteral("updates/tovix.bin"))));
        QVERIFY(box->isVisible());
    }

    void reportsAFailure() {
        // Nothing is served: the feed answers 404.
        StandardUpdaterController controller(config());
        controller.checkForUpdates();
        QTRY_VERIFY(messageBox(controller));
        QCOMPARE(messageBox(controller)->text(), QStringLiteral("Update Error!"));
        QCOMPARE(messageBox(controller)->icon(), QMessageBox::Warning);
    }

    void withoutConfigurationReportsThatAndCannotCheck() {
        UpdaterConfig unconfigured = config();
        unconfigured.feedUrl = QUrl();
        StandardUpdaterController controller(unconfigured);
        QVERIFY(!controller.updater().canCheckForUpdates());
        controller.checkForUpdates();
        QVERIFY(messageBox(controller));
        QCOMPARE(messageBox(controller)->informativeText(), Updater::notConfiguredMessage());
    }

    void cancellingTheProgressWindowEndsTheCheck() {
        serveRelease(QStringLiteral("1.2"));
        StandardUpdaterController controller(config());
        controller.checkForUpdates();
        auto* progress = qobject_cast<QProgressDialog*>(controller.windows().currentWindow());
        QVERIFY(progress);
        QVERIFY(!controller.updater().canCheckForUpdates());
        auto* cancelButton = progress->findChild<QPushButton*>();
        QVERIFY(cancelButton);
        cancelButton->click();
        QVERIFY(controller.updater().canCheckForUpdates());
        QTRY_VERIFY(!controller.windows().currentWindow());
    }

    void aBackgroundCheckStaysQuietUnlessItDownloads() {
        serveRelease(QStringLiteral("1.0"));
        StandardUpdaterController controller(config());
        QSignalSpy none(&controller.updater(), &Updater::noUpdateFound);
        controller.updater().checkForUpdatesInBackground();
        QVERIFY(!controller.windows().currentWindow());
        QVERIFY(none.wait(Patience::eventMs));
        QVERIFY(!controller.windows().currentWindow());

        serveRelease(QStringLiteral("1.2"));
        controller.updater().setAutomaticallyDownloadsUpdates(true);
        controller.updater().checkForUpdatesInBackground();
        QTRY_VERIFY(messageBox(controller));
        QCOMPARE(messageBox(controller)->text(),
                 QStringLiteral("A new version of tovix is available!"));
    }
};

QTEST_MAIN(StandardUpdaterControllerTest)
#include "StandardUpdaterControllerTest.moc"
