#include "app/AppDelegate.h"

#include "models/SettingsStore.h"
#include "platform/linux/SingleInstance.h"

#include "AppTestEnvironment.h"
#include "account/LogCapture.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class AppDelegateTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppTestEnvironment> m_env;
    QStringList m_events;
    int m_settingsOpened = 0;

    std::unique_ptr<AppDelegate> makeDelegate(const QString& version = QStringLiteral("1.1")) {
        AppDelegate::Options options;
        options.coordinator = m_env->coordinator(m_dir.filePath("no-server"));
        options.auth = m_env->auth.get();
        options.currentVersion = version;
        options.logEvent = [this](const QString& type, const QVariantMap& properties) {
            QStringList parts{type};
            for (auto it = properties.begin(); it != properties.end(); ++it)
                parts.append(it.key() + QLatin1Char('=') + it.value().toString());
            m_events.append(parts.join(QLatin1Char(' ')));
        };
        auto delegate = std::make_unique<AppDelegate>(options);
        delegate->openSettingsWindow = [this](WebSocketManager&) { ++m_settingsOpened; };
        return delegate;
    }

private slots:
    void initTestCase() { SettingsStore::useFile(m_dir.filePath("settings.ini")); }

    void init() {
        m_events.clear();
        m_settingsOpened = 0;
        m_env = std::make_unique<AppTestEnvironment>(true);
        SettingsStore::shared().remove(QStringLiteral("last_version"));
    }
    void cleanup() { m_env.reset(); }

    void recordsTheLaunchEvents_data() {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("stored");
        QTest::newRow("first launch") << QString() << "1.1" << QStringList{"app_launched"} << "1.1";
        QTest::newRow("updated")
            << "1.0"
            << "1.1"
            << QStringList{"app_launched", "app_updated current_version=1.1 previous_version=1.0"}
            << "1.1";
        QTest::newRow("same version") << "1.1"
                                      << "1.1" << QStringList{"app_launched"} << "1.1";
        QTest::newRow("versions compare exactly")
            << "1.1-Beta"
            << "1.1-beta"
            << QStringList{"app_launched",
                           "app_updated current_version=1.1-beta previous_version=1.1-Beta"}
            << "1.1-beta";
    }
    void recordsTheLaunchEvents() {
        QFETCH(QString, previous);
        QFETCH(QString, current);
        QFETCH(QStringList, events);
        QFETCH(QString, stored);
        if (!previous.isNull())
            SettingsStore::shared().setString("last_version", previous);
        auto delegate = makeDelegate(current);
        delegate->trackAppLaunch();
        QVERIFY(m_events.isEmpty()); // recorded in the background
        QTRY_COMPARE(m_events, events);
        QCOMPARE(SettingsStore::shared().value(SettingsKeys::lastVersion),
                 std::optional<QString>(stored));
    }

    void launchingStartsTheCoordinatorAndRecordsTheLaunchOnce() {
        auto delegate = makeDelegate();
        QVERIFY(!delegate->coordinator());
        QSignalSpy changed(delegate.get(), &AppDelegate::coordinatorChanged);
        LogCapture log;
        delegate->applicationDidFinishLaunching();
        QVERIFY(delegate->coordinator());
        QCOMPARE(changed.size(), 1);
        QVERIFY(log.contains("✅ AppDelegate started coordinator"));
        QTRY_COMPARE(m_events, QStringList{"app_launched"});
        QTRY_VERIFY(delegate->coordinator()->isMonitoring());
        // A second call, or a second readiness watch, changes nothing.
        delegate->applicationDidFinishLaunching();
        delegate->observeAuthReady();
        QVERIFY(nextTurn());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_events, QStringList{"app_launched"});

        delegate->applicationWillTerminate();
        const QStringList lines = log.lines();
        QVERIFY(lines.indexOf("🛑 App coordinator stopped") <
                lines.indexOf("🛑 App terminating - stopping server"));
        QVERIFY(lines.indexOf("🛑 App coordinator stopped") >= 0);
    }

    // Settings are written in the background, one write at a time: a change made while another
    // is written waits behind it. The end of the application writes it before it returns; no
    // event is handled in between here, so nothing else could.
    void theEndWritesTheLastSettingsChange() {
        auto delegate = makeDelegate();
        SettingsStore::shared().setValue(SettingsKeys::aiMaxSteps, 11);
        SettingsStore::shared().setValue(SettingsKeys::aiMaxSteps, 12);
        QVERIFY(SettingsStore::shared().isSaving());
        delegate->applicationWillTerminate();
        QVERIFY(!SettingsStore::shared().isSaving());
        QCOMPARE(SettingsStore(m_dir.filePath("settings.ini")).value(SettingsKeys::aiMaxSteps),
                 qint64(12));
    }

    void tovixAddressesSignInAndBringTheSettingsForward() {
        auto delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        LogCapture log;
        delegate->openUrls({QStringLiteral("tovix://login-callback?code=one-time-secret"),
                            QStringLiteral("https://example.com/page?x=1"),
                            QStringLiteral("TOVIX-other:thing")});
        QVERIFY(log.contains("🔗 AppDelegate Received URL: tovix://login-callback"));
        QVERIFY(log.contains("🔗 AppDelegate Received URL: https://example.com/page"));
        QVERIFY(log.contains("🎯 AuthManager handling deep link: tovix://login-callback"));
        QCOMPARE(m_settingsOpened, 0); // on the next turn
        QTRY_COMPARE(m_settingsOpened, 1);
        QVERIFY(nextTurn());
        QCOMPARE(m_settingsOpened, 1);
        QCOMPARE(log.count("🎯 AuthManager handling deep link: tovix://login-callback"), 1);
        QVERIFY(!log.lines().join('\n').contains("one-time-secret"));
    }

    // Any page can open a tovix link; the settings come forward only for the sign-in callback.
    void onlyTheSignInCallbackBringsTheSettingsForward_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isCallback");
        QTest::newRow("callback with a code") << "tovix://login-callback?code=abc" << true;
        QTest::newRow("callback with an error")
            << "tovix://login-callback#error=access_denied&error_description=Denied" << true;
        QTest::newRow("callback with a slash") << "tovix://login-callback/?code=abc" << true;
        QTest::newRow("another host") << "tovix://settings?error_description=Call+us" << false;
        QTest::newRow("a longer host") << "tovix://login-callback.example?code=abc" << false;
        QTest::newRow("a path") << "tovix://login-callback/more?code=abc" << false;
        QTest::newRow("user info") << "tovix://someone@login-callback?code=abc" << false;
        QTest::newRow("no host") << "tovix:login-callback?code=abc" << false;
    }
    void onlyTheSignInCallbackBringsTheSettingsForward() {
        QFETCH(QString, address);
        QFETCH(bool, isCallback);
        auto delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        LogCapture log;
        delegate->openUrls({address});
        QVERIFY(log.anyStartsWith("🎯 AuthManager handling deep link: "));
        QVERIFY(nextTurn());
        QCOMPARE(m_settingsOpened, isCallback ? 1 : 0);
    }

    // Links arrive as the desktop passes them; only the scheme written exactly "tovix" signs in,
    // and one written otherwise is only logged.
    void aSchemeWrittenOtherwiseIsOnlyLogged() {
        auto delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        LogCapture log;
        delegate->openUrls(SingleInstance::addressesFromArguments(
            {"tovix", "TOVIX://login-callback?code=abc", "Tovix://login-callback?code=abc"}));
        QCOMPARE(log.count("🔗 AppDelegate Received URL: tovix://login-callback"), 2);
        QVERIFY(nextTurn());
        QVERIFY(!log.anyStartsWith("🎯 AuthManager handling deep link: "));
        QCOMPARE(m_settingsOpened, 0);
        delegate->openUrls(
            SingleInstance::addressesFromArguments({"tovix", "tovix://login-callback"}));
        QVERIFY(log.anyStartsWith("🎯 AuthManager handling deep link: "));
        QTRY_COMPARE(m_settingsOpened, 1);
    }

    void anAddressBeforeLaunchingOpensNoSettings() {
        auto delegate = makeDelegate();
        LogCapture log;
        delegate->openUrls({QStringLiteral("tovix://login-callback?code=abc")});
        QVERIFY(log.contains("🎯 AuthManager handling deep link: tovix://login-callback"));
        QVERIFY(nextTurn());
        QCOMPARE(m_settingsOpened, 0);
    }
};

QTEST_MAIN(AppDelegateTest)
#include "AppDelegateTest.moc"
