#include "platform/update/Updater.h"

#include "platform/update/UpdateTestSupport.h"
#include "support/MisbehavingHttpPeer.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// The updater against a real local HTTP server with fixtures signed by a key made for the test.
class UpdaterTest : public QObject {
    Q_OBJECT

    TestSigningKey m_key;
    std::unique_ptr<UpdateServer> m_server;
    std::unique_ptr<QTemporaryDir> m_data;
    const QByteArray m_release = QByteArray("tovix release 1.2 ").repeated(500);
    // Where the application would keep the time of the last check across launches.
    qint64 m_lastCheckTime = 0;

    UpdaterConfig config() {
        UpdaterConfig config;
        config.loadLastCheckTime = [this] { return m_lastCheckTime; };
        config.saveLastCheckTime = [this](qint64 msecs) { m_lastCheckTime = msecs; };
        config.feedUrl = m_server->url(QStringLiteral("/appcast.xml"));
        config.publicKey = m_key.publicKeyBase64();
        // The local test server speaks plain http.
        config.allowsPlainHttp = true;
        config.currentVersion = QStringLiteral("1.0");
        config.systemVersion = QStringLiteral("6.1.0-13-amd64");
        config.downloadFolder = m_data->filePath(QStringLiteral("updates"));
        return config;
    }

    TestFeedEntry signedEntry(const QString& version, const QString& path,
                              const QByteArray& data) const {
        return {version, m_server->url(path).toString(), QString::number(data.size()),
                m_key.sign(data)};
    }

    // Every file in the download folder, hidden ones included.
    QStringList downloadFolderEntries() const {
        return QDir(m_data->filePath(QStringLiteral("updates")))
            .entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // Runs one check and waits until it has ended one way or the other.
    void runCheck(Updater& updater, bool userInitiated = true) {
        QSignalSpy ended(&updater, &Updater::canCheckForUpdatesChanged);
        if (userInitiated)
            updater.checkForUpdates();
        else
            updater.checkForUpdatesInBackground();
        QTRY_VERIFY(!ended.isEmpty() && updater.canCheckForUpdates());
    }

private slots:
    void initTestCase() { QVERIFY(!m_key.publicKeyBase64().isEmpty()); }

    void init() {
        m_lastCheckTime = 0;
        m_server = std::make_unique<UpdateServer>();
        QVERIFY(m_server->isListening());
        m_data = std::make_unique<QTemporaryDir>();
    }

    void downloadsTheNewestReleaseThisSystemCanRun() {
        m_server->files[QStringLiteral("/tovix-1.2.bin")] = m_release;
        const QByteArray future = "needs a newer system";
        m_server->files[QStringLiteral("/tovix-2.0.bin")] = future;
        m_server->files[QStringLiteral("/appcast.xml")] = testFeed({
            signedEntry(QStringLiteral("0.9"), QStringLiteral("/tovix-0.9.bin"), "old"),
            signedEntry(QStringLiteral("1.2"), QStringLiteral("/tovix-1.2.bin"), m_release),
            signedEntry(QStringLiteral("1.1"), QStringLiteral("/tovix-1.1.bin"), "older"),
            [&] {
                auto entry =
                    signedEntry(QStringLiteral("2.0"), QStringLiteral("/tovix-2.0.bin"), future);
                entry.minimumSystemVersion = QStringLiteral("99");
                return entry;
            }(),
        });

        Updater updater(config());
        QVERIFY(!updater.canCheckForUpdates());
        QVERIFY(updater.start());
        QVERIFY(updater.canCheckForUpdates());
        QSignalSpy downloaded(&updater, &Updater::updateDownloaded);
        QSignalSpy failed(&updater, &Updater::checkFailed);
        runCheck(updater);

        QCOMPARE(failed.count(), 0);
        QCOMPARE(downloaded.count(), 1);
        const QString path = downloaded[0][1].toString();
        QCOMPARE(downloaded[0][0].toString(), QStringLiteral("1.2"));
        QCOMPARE(path, m_data->filePath(QStringLiteral("updates/tovix-1.2.bin")));
        QCOMPARE(downloaded[0][2].toBool(), true);
        QCOMPARE(downloaded[0][3].toBool(), false);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_release);
        QCOMPARE(downloadFolderEntries(), QStringList{QStringLiteral("tovix-1.2.bin")});
        QCOMPARE(m_server->requestCount(QStringLiteral("/tovix-2.0.bin")), 0);
        QVERIFY(updater.lastUpdateCheckDate().isValid());

        // A later check keeps the verified file instead of fetching it again.
        runCheck(updater);
        QCOMPARE(downloaded.count(), 2);
        QCOMPARE(downloaded[1][3].toBool(), true);
        QCOMPARE(m_server->requestCount(QStringLiteral("/tovix-1.2.bin")), 1);
    }

    void ignoresSameOrOlderVersions_data() {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("offered");
        QTest::newRow("same") << "1.0"
                              << "1.0";
        QTest::newRow("same with a zero component") << "1.0"
                                                    << "1.0.0";
        QTest::newRow("older") << "1.0"
                               << "0.9.9";
        QTest::newRow("older by number, newer by text") << "1.10"
                                                        << "1.9";
    }
    void ignoresSameOrOlderVersions() {
        QFETCH(QString, running);
        QFETCH(QString, offered);
        m_server->files[QStringLiteral("/tovix.bin")] = m_release;
        m_server->files[QStringLiteral("/appcast.xml")] =
            testFeed({signedEntry(offered, QStringLiteral("/tovix.bin"), m_release)});
        UpdaterConfig settings = config();
        settings.currentVersion = running;
        Updater updater(settings);
        QVERIFY(updater.start());
        QSignalSpy none(&updater, &Updater::noUpdateFound);
        QSignalSpy downloaded(&updater, &Updater::updateDownloaded);
        runCheck(updater);
        QCOMPARE(none.count(), 1);
        QCOMPARE(downloaded.count(), 0);
        QCOMPARE(m_server->requestCount(QStringLiteral("/tovix.bin")), 0);
    }

    void rejectsAndDeletesABadDownload_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("signature of other data") << "other data";
        QTest::newRow("signature by another key") << "other key";
        QTest::newRow("signature not base64") << "garbage signature";
        QTest::newRow("file altered after signing") << "altered";
        QTest::newRow("shorter than announced") << "short";
        QTest::newRow("longer than announced") << "long";
        QTest::newRow("connection cut half-way") << "cut";
    }
    void rejectsAndDeletesABadDownload() {
        QFETCH(QString, fault);
        const QString path = QStringLiteral("/tovix-1.2.bin");
        TestFeedEntry entry = signedEntry(QStringLiteral("1.2"), path, m_release);
        QByteArray served = m_release;
        if (fault == QLatin1String("other data"))
            entry.signature = m_key.sign("something else");
        else if (fault == QLatin1String("other key"))
            entry.signature = TestSigningKey().sign(m_release);
        else if (fault == QLatin1String("garbage signature"))
            entry.signature = "not*a*signature";
        else if (fault == QLatin1String("altered"))
            served[100] = 'X';
        else if (fault == QLatin1String("short"))
            entry.length = QString::number(m_release.size() + 10);
        else if (fault == QLatin1String("long"))
            entry.length = QString::number(m_release.size() - 10);
        else if (fault == QLatin1String("cut"))
            m_server->cutPaths.append(path);
        m_server->files[path] = served;
        m_server->files[QStringLiteral("/appcast.xml")] = testFeed({entry});

        Updater updater(config());
        QVERIFY(updater.start());
        QSignalSpy failed(&updater, &Updater::checkFailed);
        QSignalSpy downloaded(&updater, &Updater::updateDownloaded);
        runCheck(updater);
        QCOMPARE(downloaded.count(), 0);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed[0][0].toString().isEmpty());
        QCOMPARE(m_server->requestCount(path), 1);
        QCOMPARE(downloadFolderEntries(), QStringList());
    }

    void reportsAMalformedFeed_data() {
        QTest::addColumn<QByteArray>("feed");
        QTest::newRow("not XML") << QByteArray("{\"version\": \"2.0\"}");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("HTML page") << QByteArray("<html><body><p>Hello<br></body></html>");
        QTest::newRow("cut off")
            << testFeed({{"1.2", "http://127.0.0.1:1/a", "3", "sig"}}).left(200);
        QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"></rss>");
        QTest::newRow("entry without signature")
            << testFeed({{"1.2", "http://127.0.0.1:1/a.bin", "3", {}}});
        QTest::newRow("entry without version")
            << testFeed({{{}, "http://127.0.0.1:1/a.bin", "3", "c2ln"}});
        QTest::newRow("entry without length")
            << testFeed({{"1.2", "http://127.0.0.1:1/a.bin", {}, "c2ln"}});
        QTest::newRow("entry with a file address")
            << testFeed({{"1.2", "file:///etc/passwd", "3", "c2ln"}});
        QTest::newRow("huge") << testFeed({}).replace(
            "<title>", "<title>" + QByteArray(2 * Appcast::defaultMaxBytes, 'x'));
    }
    void reportsAMalformedFeed() {
        QFETCH(QByteArray, feed);
        m_server->files[QStringLiteral("/appcast.xml")] = feed;
        Updater updater(config());
        QVERIFY(updater.start());
        QSignalSpy failed(&updater, &Updater::checkFailed);
        QSignalSpy downloaded(&updater, &Updater::updateDownloaded);
        runCheck(updater);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(downloaded.count(), 0);
        QCOMPARE(downloadFolderEntries(), QStringList());
        QVERIFY(updater.canCheckForUpdates());
    }

    void anEmptyFeedMeansUpToDate() {
        m_server->files[QStringLiteral("/appcast.xml")] = testFeed({});
        Updater updater(config());
        QVERIFY(updater.start());
        QSignalSpy none(&updater, &Updater::noUpdateFound);
        runCheck(updater);
        QCOMPARE(none.count(), 1);
    }

    void reportsAnUnreachableFeed_data() {
        QTest::addColumn<bool>("serverDown");
        QTest::newRow("server down") << true;
        QTest::newRow("feed missing") << false;
    }
    void reportsAnUnreachableFeed() {
        QFETCH(bool, serverDown);
        UpdaterConfig settings = config();
        if (serverDown) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            settings.feedUrl =
                QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(closed.serverPort()));
        }
        Updater updater(settings);
        QVERIFY(updater.start());
        QSignalSpy failed(&updater, &Updater::checkFailed);
        runCheck(updater);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][1].toBool(), true);
    }

    void withoutFeedOrKeyUpdatesAreNotConfigured_data() {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("no feed address") << QString() << QByteArray("valid");
        QTest::newRow("no key") << QStringLiteral("http://127.0.0.1:1/appcast.xml") << QByteArray();
        QTest::newRow("key too short")
            << QStringLiteral("http://127.0.0.1:1/appcast.xml") << QByteArray("c2hvcnQ=");
        QTest::newRow("feed not on the web")
            << QStringLiteral("file:///tmp/appcast.xml") << QByteArray("valid");
    }
    void withoutFeedOrKeyUpdatesAreNotConfigured() {
        QFETCH(QString, feed);
        QFETCH(QByteArray, key);
        UpdaterConfig settings = config();
        settings.feedUrl = QUrl(feed);
        settings.publicKey = key == "valid" ? m_key.publicKeyBase64() : key;
        Updater updater(settings);
        QVERIFY(!updater.isConfigured());
        QVERIFY(!updater.start());
        updater.setAutomaticallyChecksForUpdates(true);
        QVERIFY(!updater.canCheckForUpdates());
        QCOMPARE(updater.msUntilNextScheduledCheck(), -1);
        QSignalSpy failed(&updater, &Updater::checkFailed);
        updater.checkForUpdates();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), Updater::notConfiguredMessage());
    }

    void onlyHttpsUnlessTheTestServerIsAllowed_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowsPlainHttp");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://updates.example/appcast.xml" << false << true;
        QTest::newRow("HTTPS") << "HTTPS://updates.example/appcast.xml" << false << true;
        QTest::newRow("http") << "http://updates.example/appcast.xml" << false << false;
        QTest::newRow("http, allowed") << "http://127.0.0.1:1/appcast.xml" << true << true;
        QTest::newRow("ftp, allowed") << "ftp://updates.example/a" << true << false;
        QTest::newRow("https without host") << "https:///appcast.xml" << false << false;
        QTest::newRow("file") << "file:///tmp/appcast.xml" << true << false;
    }
    void onlyHttpsUnlessTheTestServerIsAllowed() {
        QFETCH(QString, url);
        QFETCH(bool, allowsPlainHttp);
        QFETCH(bool, allowed);
        UpdaterConfig settings = config();
        settings.allowsPlainHttp = allowsPlainHttp;
        QCOMPARE(settings.isAllowedAddress(QUrl(url)), allowed);
        settings.feedUrl = QUrl(url);
        QCOMPARE(settings.isConfigured(), allowed);
        QCOMPARE(Updater(settings).start(), allowed);
    }

    void theBuildsOwnSettingsNeverAllowPlainHttp() {
        QVERIFY(!UpdaterConfig::fromBuild().allowsPlainHttp);
    }

    // A feed or a download that never ends, never starts or crawls ends the check within its time
    // and leaves nothing behind.
    void abandonsEndlessSilentAndSlowTransfers_data() {
        QTest::addColumn<bool>("feed");
        QTest::addColumn<MisbehavingHttpPeer::Mode>("mode");
        for (const bool feed : {true, false}) {
            const char* what = feed ? "feed" : "download";
            QTest::addRow("%s: endless", what) << feed << MisbehavingHttpPeer::Mode::endless;
            QTest::addRow("%s: huge length", what) << feed << MisbehavingHttpPeer::Mode::hugeLength;
            QTest::addRow("%s: silent", what) << feed << MisbehavingHttpPeer::Mode::silent;
            QTest::addRow("%s: trickle", what) << feed << MisbehavingHttpPeer::Mode::trickle;
        }
    }
    void abandonsEndlessSilentAndSlowTransfers() {
        QFETCH(bool, feed);
        QFETCH(MisbehavingHttpPeer::Mode, mode);
        MisbehavingHttpPeer peer(mode);
        QVERIFY(peer.isListening());
        UpdaterConfig settings = config();
        settings.feedTimeout = std::chrono::milliseconds(800);
        settings.downloadTimeout = std::chrono::milliseconds(800);
        if (feed) {
            settings.feedUrl = peer.url(QStringLiteral("/appcast.xml"));
        } else {
            m_server->files[QStringLiteral("/appcast.xml")] = testFeed(
                {{QStringLiteral("1.2"), peer.url(QStringLiteral("/tovix-1.2.bin")).toString(),
                  QString::number(m_release.size()), m_key.sign(m_release)}});
        }
        Updater updater(settings);
        QVERIFY(updater.start());
        QSignalSpy failed(&updater, &Updater::checkFailed);
        runCheck(updater);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(downloadFolderEntries(), QStringList());
        QTRY_COMPARE(peer.openRequests(), 0);
        QVERIFY(peer.bytesSent() < (qint64(64) << 20));
    }

    void checksOnItsOwnOncePerInterval() {
        m_server->files[QStringLiteral("/tovix-1.2.bin")] = m_release;
        m_server->files[QStringLiteral("/appcast.xml")] = testFeed(
            {signedEntry(QStringLiteral("1.2"), QStringLiteral("/tovix-1.2.bin"), m_release)});

        // Never checked before: the first automatic check is due at once.
        Updater updater(config());
        QSignalSpy downloaded(&updater, &Updater::updateDownloaded);
        updater.setAutomaticallyChecksForUpdates(true);
        updater.setAutomaticallyDownloadsUpdates(true);
        QVERIFY(updater.start());
        QVERIFY(downloaded.wait(Patience::eventMs));
        QCOMPARE(downloaded[0][2].toBool(), false);

        // The next one waits for the interval, counted from the check just made, across launches.
        const qint64 day = std::chrono::milliseconds(std::chrono::hours(24)).count();
        QVERIFY(updater.msUntilNextScheduledCheck() > day - 60 * 1000);
        Updater relaunched(config());
        relaunched.setAutomaticallyChecksForUpdates(true);
        QVERIFY(relaunched.start());
        QVERIFY(relaunched.msUntilNextScheduledCheck() > day - 60 * 1000);

        // A check two days ago is overdue.
        m_lastCheckTime = QDateTime::currentDateTimeUtc().addDays(-2).toMSecsSinceEpoch();
        Updater later(config());
        later.setAutomaticallyChecksForUpdates(true);
        QVERIFY(later.start());
        QCOMPARE(later.msUntilNextScheduledCheck(), 0);
    }

    void withoutAutomaticDownloadsABackgroundCheckOnlyReports() {
        m_server->files[QStringLiteral("/tovix-1.2.bin")] = m_release;
        m_server->files[QStringLiteral("/appcast.xml")] = testFeed(
            {signedEntry(QStringLiteral("1.2"), QStringLiteral("/tovix-1.2.bin"), m_release)});
        Updater updater(config());
        QVERIFY(updater.start());
        QSignalSpy found(&updater, &Updater::updateFound);
        runCheck(updater, false);
        QCOMPARE(found.count(), 1);
        QCOMPARE(found[0][0].toString(), QStringLiteral("1.2"));
        QCOMPARE(m_server->requestCount(QStringLiteral("/tovix-1.2.bin")), 0);
    }

    void cancellingDeletesThePartialDownload() {
        const QString path = QStringLiteral("/tovix-1.2.bin");
        m_server->files[path] = m_release;
        m_server->holdPaths.append(path);
        m_server->files[QStringLiteral("/appcast.xml")] =
            testFeed({signedEntry(QStringLiteral("1.2"), path, m_release)});
        Updater updater(config());
        QVERIFY(updater.start());
        QSignalSpy progress(&updater, &Updater::downloadProgress);
        updater.checkForUpdates();
        QVERIFY(progress.wait(Patience::eventMs));
        QVERIFY(updater.sessionInProgress());
        updater.cancel();
        QVERIFY(updater.canCheckForUpdates());
        QCOMPARE(downloadFolderEntries(), QStringList());
    }

    void anUnsafeFileNameIsNotUsed() {
        m_server->files[QStringLiteral("/..hidden")] = m_release;
        m_server->files[QStringLiteral("/appcast.xml")] = testFeed(
            {signedEntry(QStringLiteral("1.2/../x"), QStringLiteral("/..hidden"), m_release)});
        Updater updater(config());
        QVERIFY(updater.start());
        QSignalSpy downloaded(&updater, &Updater::updateDownloaded);
        runCheck(updater);
        QCOMPARE(downloaded.count(), 1);
        QCOMPARE(downloadFolderEntries(), QStringList{QStringLiteral("hidden")});
    }
};

QTEST_GUILESS_MAIN(UpdaterTest)
#include "UpdaterTest.moc"
