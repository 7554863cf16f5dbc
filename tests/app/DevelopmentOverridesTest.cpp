#include "app/DevelopmentOverrides.h"

#include <QtTest>

class DevelopmentOverridesTest : public QObject {
    Q_OBJECT

    static DevelopmentOverrides parse(const QList<QPair<QString, QString>>& variables) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : variables)
            environment.insert(name, value);
        return DevelopmentOverrides::parse(environment);
    }

private slots:
    void nothingSetIsEmpty() {
        const DevelopmentOverrides overrides = parse({});
        QVERIFY(overrides.isEmpty());
        QVERIFY(overrides.rejected.isEmpty());
    }

    void readsTheStandInPeers() {
        const DevelopmentOverrides overrides =
            parse({{"TOVIX_DEV_BACKEND_URL", "http://127.0.0.1:4321"},
                   {"TOVIX_DEV_BACKEND_KEY", "key"},
                   {"TOVIX_DEV_SERVER_DIR", "/tmp/peers/../stand-in"},
                   {"TOVIX_DEV_SERVER_PORT", "40123"}});
        QVERIFY(overrides.backend);
        QCOMPARE(overrides.backend->baseUrl, QUrl("http://127.0.0.1:4321"));
        QCOMPARE(overrides.backend->publishableKey, QStringLiteral("key"));
        QCOMPARE(overrides.serverDir, QStringLiteral("/tmp/stand-in"));
        QCOMPARE(overrides.serverPort, std::optional<quint16>(40123));
        QVERIFY(overrides.rejected.isEmpty());
    }

    void backendMustBeOnThisMachine_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("IPv4 loopback") << "http://127.0.0.1:1" << true;
        QTest::newRow("localhost") << "https://localhost:8443/base" << true;
        QTest::newRow("IPv6 loopback") << "http://[::1]:9" << true;
        QTest::newRow("remote host") << "https://backend.example.com" << false;
        QTest::newRow("remote address") << "http://10.0.0.5:80" << false;
        QTest::newRow("look-alike host") << "http://localhost.example.com" << false;
        QTest::newRow("other scheme") << "file:///etc/passwd" << false;
        QTest::newRow("not an address") << "::::" << false;
    }
    void backendMustBeOnThisMachine() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        const DevelopmentOverrides overrides = parse({{"TOVIX_DEV_BACKEND_URL", url}});
        QCOMPARE(overrides.backend.has_value(), accepted);
        QCOMPARE(overrides.rejected.size(), accepted ? 0 : 1);
    }

    void refusesOddServerValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("relative folder") << "TOVIX_DEV_SERVER_DIR"
                                         << "peers";
        QTest::newRow("port zero") << "TOVIX_DEV_SERVER_PORT"
                                   << "0";
        QTest::newRow("privileged port") << "TOVIX_DEV_SERVER_PORT"
                                         << "80";
        QTest::newRow("port too large") << "TOVIX_DEV_SERVER_PORT"
                                        << "70000";
        QTest::newRow("port not a number") << "TOVIX_DEV_SERVER_PORT"
                                           << "38x";
    }
    void refusesOddServerValues() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        const DevelopmentOverrides overrides = parse({{name, value}});
        QVERIFY(overrides.isEmpty());
        QCOMPARE(overrides.rejected.size(), 1);
    }

    // The overrides go with the tests: a build folder reconfigured without tests loses them, also
    // when they were on (and cached) before, and gets them back only when asked.
    void buildWithoutTestsHasNoOverrides() {
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        if (cmake.isEmpty())
            QSKIP("cmake is not installed");
        const QString module = QFINDTESTDATA("../../cmake/TovixDevOverrides.cmake");
        QVERIFY(!module.isEmpty());
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("source")));
        QFile project(folder.filePath(QStringLiteral("source/CMakeLists.txt")));
        QVERIFY(project.open(QIODevice::WriteOnly));
        project.write(
            "cmake_minimum_required(VERSION 3.25)\n"
            "project(probe NONE)\n"
            "option(TOVIX_BUILD_TESTS \"\" ON)\n"
            "include(\"" +
            module.toUtf8() +
            "\")\n"
            "file(WRITE \"${CMAKE_BINARY_DIR}/value\" \"${TOVIX_DEV_OVERRIDES_VALUE}\")\n");
        project.close();

        const auto configure = [&](const QStringList& settings) -> QByteArray {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            run.start(cmake,
                      QStringList{"-S", folder.filePath("source"), "-B", folder.filePath("build")} +
                          settings);
            if (!run.waitForFinished(120000) || run.exitCode() != 0)
                return "cmake failed";
            QFile value(folder.filePath(QStringLiteral("build/value")));
            return value.open(QIODevice::ReadOnly) ? value.readAll() : QByteArray();
        };
        QCOMPARE(configure({}), QByteArray("true"));
        QCOMPARE(configure({"-DTOVIX_BUILD_TESTS=OFF"}), QByteArray("false"));
        QCOMPARE(configure({"-DTOVIX_DEV_OVERRIDES=ON"}), QByteArray("false"));
        QCOMPARE(configure({"-DTOVIX_BUILD_TESTS=ON"}), QByteArray("false"));
        QCOMPARE(configure({"-DTOVIX_DEV_OVERRIDES=ON"}), QByteArray("true"));
    }
};

QTEST_GUILESS_MAIN(DevelopmentOverridesTest)
#include "DevelopmentOverridesTest.moc"
