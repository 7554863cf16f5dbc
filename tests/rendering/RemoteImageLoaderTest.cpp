#include "ImagePeer.h"
#include "TlsTestIdentity.h"

#include "account/LogCapture.h"
#include "platform/PublicAddress.h"
#include "rendering/RemoteImageLoader.h"

#include <QtTest>

#include <optional>

// Answer images name their own addresses: only the public internet is fetched, whatever a name
// resolves to and wherever a redirect points.
class RemoteImageLoaderTest : public QObject {
    Q_OBJECT

    // The one local endpoint the loader is allowed to reach, as the tests' stand-in for a
    // public image host.
    std::unique_ptr<ImagePeer> m_host;
    // A local service that no image address may reach.
    std::unique_ptr<ImagePeer> m_local;
    // The same over TLS, with a certificate for "images.example" only.
    std::unique_ptr<ImagePeer> m_tlsHost;
    std::unique_ptr<RemoteImageLoader> m_loader;

    std::optional<QImage> load(const QUrl& url) {
        QObject context;
        std::optional<QImage> result;
        m_loader->load(url, &context, [&result](const QImage& image) { result = image; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000))
            return std::nullopt;
        return result;
    }

    // An address on `from` (the plain host by default) that redirects to `target`; `name`
    // replaces the address of `from` in it.
    QUrl redirectTo(const QString& target, const ImagePeer* from = nullptr,
                    const QString& name = {}) const {
        QUrl url = (from ? from : m_host.get())->url(QStringLiteral("/redirect"));
        if (!name.isEmpty())
            url.setHost(name);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("to"), target);
        url.setQuery(query);
        return url;
    }

private slots:
    void initTestCase() {
        m_host = std::make_unique<ImagePeer>();
        m_local = std::make_unique<ImagePeer>();
        QVERIFY(m_host->isListening());
        QVERIFY(m_local->isListening());
        const QSslCertificate certificate{QByteArray(imagesExampleCertificate)};
        m_tlsHost = std::make_unique<ImagePeer>(certificate,
                                                QSslKey(QByteArray(imagesExampleKey), QSsl::Ec));
        QVERIFY(m_tlsHost->isListening());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(tls);

        m_loader = std::make_unique<RemoteImageLoader>(QString());
        m_loader->allowedLocalEndpoints = {
            {QHostAddress(QHostAddress::LocalHost), m_host->port()},
            {QHostAddress(QHostAddress::LocalHost), m_tlsHost->port()}};
        m_loader->fixedHosts = {
            {QStringLiteral("images.example"), {QHostAddress(QHostAddress::LocalHost)}},
            // One public address does not make up for a local one next to it.
            {QStringLiteral("rebind.example"),
             {QHostAddress(QStringLiteral("93.184.216.34")),
              QHostAddress(QHostAddress::LocalHost)}},
        };
    }

    void publicAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        const QList<std::pair<const char*, bool>> rows{
            {"93.184.216.34", true},
            {"8.8.8.8", true},
            {"172.32.0.1", true},
            {"100.128.0.1", true},
            {"2606:4700::1111", true},
            {"::ffff:8.8.8.8", true},
            {"64:ff9b::808:808", true},
            {"2002:808:808::1", true},
            {"127.0.0.1", false},
            {"127.255.255.254", false},
            {"10.1.2.3", false},
            {"172.16.0.1", false},
            {"172.31.255.255", false},
            {"192.168.1.1", false},
            {"169.254.169.254", false},
            {"100.64.0.1", false},
            {"100.127.255.255", false},
            {"0.0.0.0", false},
            {"0.1.2.3", false},
            {"192.0.2.1", false},
            {"224.0.0.1", false},
            {"255.255.255.255", false},
            {"::", false},
            {"::1", false},
            {"::127.0.0.1", false},
            {"::ffff:127.0.0.1", false},
            {"::ffff:10.0.0.1", false},
            {"::ffff:169.254.169.254", false},
            {"64:ff9b::7f00:1", false},
            {"2002:7f00:1::1", false},
            {"fc00::1", false},
            {"fd12:3456::1", false},
            {"fe80::1", false},
            {"fec0::1", false},
            {"ff02::1", false},
            {"2001:db8::1", false},
        };
        for (const auto& [address, isPublic] : rows)
            QTest::newRow(address) << QString::fromLatin1(address) << isPublic;
    }
    void publicAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        const QHostAddress parsed(address);
        QVERIFY(!parsed.isNull());
        QCOMPARE(PublicAddress::isPublic(parsed), isPublic);
    }

    // Each address reaches the local service unless it is refused; %1 is that service's port.
    void refusesLocalTargets_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("redirected");
        QTest::newRow("loopback") << "http://127.0.0.1:%1/img/a.png" << false;
        QTest::newRow("loopback, short form") << "http://127.1:%1/img/a.png" << false;
        QTest::newRow("loopback, one number") << "http://2130706433:%1/img/a.png" << false;
        QTest::newRow("any address") << "http://0.0.0.0:%1/img/a.png" << false;
        QTest::newRow("IPv4-mapped IPv6") << "http://[::ffff:127.0.0.1]:%1/img/a.png" << false;
        QTest::newRow("a name of the local host") << "http://localhost:%1/img/a.png" << false;
        QTest::newRow("a name with a local address among public ones")
            << "http://rebind.example:%1/img/a.png" << false;
        QTest::newRow("redirect to loopback") << "http://127.0.0.1:%1/img/a.png" << true;
        QTest::newRow("redirect to a local name") << "http://localhost:%1/img/a.png" << true;
        QTest::newRow("redirect to IPv4-mapped IPv6")
            << "http://[::ffff:127.0.0.1]:%1/img/a.png" << true;
    }
    void refusesLocalTargets() {
        QFETCH(QString, address);
        QFETCH(bool, redirected);
        const QString target = address.arg(m_local->port());
        const QUrl url = redirected ? redirectTo(target) : QUrl(target);
        LogCapture log;
        const std::optional<QImage> image = load(url);
        QVERIFY(image.has_value());
        QVERIFY(image->isNull());
        QCOMPARE(m_local->allRequests(), 0);
        QVERIFY(log.contains(u"🖼️ Image address refused (not a public address)"_qs));
        if (redirected)
            QVERIFY(m_host->requests(u"/redirect"_qs) > 0);
    }

    // A name is asked for at the address it was vetted at, under its own name: in the Host
    // header, and over TLS as the name the certificate is checked against.
    void asksTheVettedAddressUnderTheName_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void asksTheVettedAddressUnderTheName() {
        QFETCH(bool, tls);
        ImagePeer& host = tls ? *m_tlsHost : *m_host;
        const QString path = tls ? u"/img/named-tls.png"_qs : u"/img/named.png"_qs;
        const QUrl url(
            u"%1://images.example:%2%3"_qs.arg(tls ? "https" : "http").arg(host.port()).arg(path));
        const std::optional<QImage> image = load(url);
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(40, 20));
        QCOMPARE(host.requests(path), 1);
        QCOMPARE(host.host(path), "images.example:" + QByteArray::number(host.port()));
    }

    // The certificate is checked against the name: an address alone does not match it.
    void aTlsHostMustMatchTheName() {
        const std::optional<QImage> image = load(m_tlsHost->url(u"/img/by-address.png"_qs));
        QVERIFY(image.has_value());
        QVERIFY(image->isNull());
        QCOMPARE(m_tlsHost->requests(u"/img/by-address.png"_qs), 0);
    }

    void followsRedirectsThroughTheCheck_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        QTest::newRow("relative") << "/img/moved.png"
                                  << "/img/moved.png";
        QTest::newRow("absolute") << m_host->url(u"/img/absolute.png"_qs).toString()
                                  << "/img/absolute.png";
        QTest::newRow("to a vetted name over TLS")
            << u"https://images.example:%1/img/tls-target.png"_qs.arg(m_tlsHost->port())
            << "/img/tls-target.png";
        QTest::newRow("to a vetted name")
            << u"http://images.example:%1/img/named-target.png"_qs.arg(m_host->port())
            << "/img/named-target.png";
    }
    void followsRedirectsThroughTheCheck() {
        QFETCH(QString, target);
        QFETCH(QString, path);
        const std::optional<QImage> image = load(redirectTo(target));
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(40, 20));
        QCOMPARE(m_host->requests(path) + m_tlsHost->requests(path), 1);
    }

    void neverFollowsFromHttpsToHttp() {
        LogCapture log;
        const std::optional<QImage> image =
            load(redirectTo(u"http://images.example:%1/img/downgraded.png"_qs.arg(m_host->port()),
                            m_tlsHost.get(), u"images.example"_qs));
        QVERIFY(image.has_value());
        QVERIFY(image->isNull());
        QCOMPARE(m_tlsHost->requests(u"/redirect"_qs), 1);
        QCOMPARE(m_host->requests(u"/img/downgraded.png"_qs), 0);
        QVERIFY(log.contains(u"🖼️ Image redirect refused (from https to http)"_qs));
    }

    void stopsAnEndlessRedirect() {
        LogCapture log;
        const int before = m_host->requests(u"/loop"_qs);
        const std::optional<QImage> image = load(m_host->url(u"/loop"_qs));
        QVERIFY(image.has_value());
        QVERIFY(image->isNull());
        QVERIFY(log.contains(u"🖼️ Image download stopped: too many redirects"_qs));
        QCOMPARE(m_host->requests(u"/loop"_qs) - before, 6);
    }
};

QTEST_GUILESS_MAIN(RemoteImageLoaderTest)
#include "RemoteImageLoaderTest.moc"
