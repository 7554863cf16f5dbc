#include "ImagePeer.h"
#include "TlsTestIdentity.h"

#include "account/LogCapture.h"
#include "platform/Log.h"
#include "platform/PublicAddress.h"
#include "rendering/RemoteImageLoader.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether some process has the named pipe at `path` open for reading, or is waiting in the open.
// A writer appearing releases such a reader, which then reads the end of the stream.
bool pipeHasReader(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// An SVG document 40 x 20 whose own drawing is a green rectangle, followed by `content`.
QByteArray greenDocument(const QString& content, const QString& beforeRoot = {}) {
    return (beforeRoot +
            u"<svg xmlns=\"http://www.w3.org/2000/svg\" "
            u"xmlns:xlink=\"http://www.w3.org/1999/xlink\""
            u" width=\"40\" height=\"20\"><rect width=\"40\" height=\"20\" fill=\"#00ff00\"/>"_qs +
            content + u"</svg>"_qs)
        .toUtf8();
}

bool hasBlue(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).blue() > 0)
                return true;
        }
    }
    return false;
}
} // namespace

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
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, Patience::processMs))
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

    // Each row names a local file the way Qt's SVG reader would read it: %1 stands for the
    // file's path, %2 for its name (a path relative to the working folder). A row "inDataPicture"
    // is itself sent inside a data address of an image, as an SVG picture within the SVG.
    void addLocalReferenceRows() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("inDataPicture");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("localContent");
        const QByteArray bluePng = ImagePeer::png(Qt::blue, {40, 20});
        const QString image = u"<image %1=\"%2\" width=\"40\" height=\"20\"/>"_qs;
        QTest::newRow("image, xlink:href") << QString(greenDocument(image.arg("xlink:href", "%1")))
                                           << false << "local.png" << bluePng;
        QTest::newRow("image, href")
            << QString(greenDocument(image.arg("href", "%1"))) << false << "local.png" << bluePng;
        QTest::newRow("image, file address")
            << QString(greenDocument(image.arg("xlink:href", "file://%1"))) << false << "local.png"
            << bluePng;
        QTest::newRow("image, relative to the working folder")
            << QString(greenDocument(image.arg("xlink:href", "%2"))) << false << "local.png"
            << bluePng;
        QTest::newRow("style sheet named by a processing instruction")
            << QString(greenDocument(
                   {},
                   u"<?xml version=\"1.0\"?><?xml-stylesheet href=\"%1\" type=\"text/css\"?>"_qs))
            << false << "local.css" << QByteArray("rect { stroke: #0000ff; stroke-width: 10 }");
        QTest::newRow("an SVG picture inside a data address")
            << QString(greenDocument(image.arg("xlink:href", "%1"))) << true << "local.png"
            << bluePng;
    }

    // The document of the current row, naming the file `fileName` in `folder`.
    static QByteArray documentNaming(QString document, bool inDataPicture,
                                     const QTemporaryDir& folder, const QString& fileName) {
        document.replace(u"%1"_qs, folder.filePath(fileName));
        document.replace(u"%2"_qs, fileName);
        if (!inDataPicture)
            return document.toUtf8();
        return greenDocument(
            u"<image xlink:href=\"data:image/svg+xml;base64,%1\" width=\"40\" "
            u"height=\"20\"/>"_qs.arg(QString::fromLatin1(document.toUtf8().toBase64())));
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

    // An SVG from a public host can name a named pipe (or a device) on this machine: opening it
    // would block for good, and with it every image decode, image save and the exit.
    void anSvgNeverOpensALocalPipe_data() { addLocalReferenceRows(); }
    void anSvgNeverOpensALocalPipe() {
        QFETCH(QString, document);
        QFETCH(bool, inDataPicture);
        QFETCH(QString, fileName);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath(fileName)).constData(), 0600), 0);
        const QString workingFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        const QUrl url =
            m_host->serve(u"pipe-%1.svg"_qs.arg(QTest::currentDataTag()), "image/svg+xml",
                          documentNaming(document, inDataPicture, folder, fileName));
        QObject context;
        std::optional<QImage> result;
        m_loader->load(url, &context, [&result](const QImage& image) { result = image; });
        bool opened = false;
        const bool loaded = QTest::qWaitFor(
            [&] {
                // A reader waiting on the pipe is let go at once, so that the test goes on.
                opened = pipeHasReader(folder.filePath(fileName)) || opened;
                return result.has_value();
            },
            Patience::processMs);
        QDir::setCurrent(workingFolder);
        QVERIFY(loaded);
        QVERIFY2(!opened, "the picture's reference opened the pipe");
        QVERIFY(!result->isNull());
        QVERIFY(!hasBlue(*result));
    }

    // Nor does a local file show up in the picture as if the remote host had sent it.
    void anSvgNeverShowsALocalFile_data() { addLocalReferenceRows(); }
    void anSvgNeverShowsALocalFile() {
        QFETCH(QString, document);
        QFETCH(bool, inDataPicture);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, localContent);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile local(folder.filePath(fileName));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(localContent);
        local.close();
        const QString workingFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        const std::optional<QImage> image =
            load(m_host->serve(u"local-%1.svg"_qs.arg(QTest::currentDataTag()), "image/svg+xml",
                               documentNaming(document, inDataPicture, folder, fileName)));
        QDir::setCurrent(workingFolder);
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(40, 20));
        QVERIFY2(!hasBlue(*image), "the local file was drawn");
    }

    // What the document carries itself still draws: pictures in data addresses and references to
    // its own elements.
    void anSvgKeepsWhatItHolds_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QColor>("expected");
        const QString picture =
            u"<image xlink:href=\"data:%1;base64,%2\" width=\"40\" height=\"20\"/>"_qs;
        QTest::newRow("a raster picture")
            << picture.arg("image/png",
                           QString::fromLatin1(ImagePeer::png(Qt::blue, {4, 2}).toBase64()))
            << QColor(Qt::blue);
        const QByteArray blueSvg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
            "<rect width=\"40\" height=\"20\" fill=\"#0000ff\"/></svg>";
        QTest::newRow("an SVG picture")
            << picture.arg("image/svg+xml", QString::fromLatin1(blueSvg.toBase64()))
            << QColor(Qt::blue);
        QTest::newRow("a use of one of its elements")
            << u"<defs><rect id=\"r\" width=\"40\" height=\"20\" fill=\"#0000ff\"/></defs>"
               u"<use xlink:href=\"#r\"/>"_qs
            << QColor(Qt::blue);
        QTest::newRow("a gradient built on another")
            << u"<defs><linearGradient id=\"a\"><stop offset=\"0\" stop-color=\"#0000ff\"/>"
               u"<stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient>"
               u"<linearGradient id=\"b\" xlink:href=\"#a\"/></defs>"
               u"<rect width=\"40\" height=\"20\" style=\"fill: url(#b)\"/>"_qs
            << QColor(Qt::blue);
    }
    void anSvgKeepsWhatItHolds() {
        QFETCH(QString, content);
        QFETCH(QColor, expected);
        const std::optional<QImage> image =
            load(m_host->serve(u"own-%1.svg"_qs.arg(QTest::currentDataTag()), "image/svg+xml",
                               greenDocument(content)));
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), QSize(40, 20));
        QCOMPARE(image->pixelColor(20, 10), expected);
    }

    // Qt's warnings quote the document: a line break in an attribute cannot start a log line.
    void qtWarningsAboutAnSvgStayOneLine() {
        const QtMessageHandler previous = Log::installQtMessageHandler();
        LogCapture log;
        const std::optional<QImage> image = load(m_host->serve(
            u"forged.svg"_qs, "image/svg+xml",
            greenDocument(u"<rect width=\"4\" height=\"4\" "
                          u"fill=\"url(#missing&#10;✅ Update 9.9.9 verified)\"/>"_qs)));
        QVERIFY(image.has_value());
        // The decoder's process warns; its lines come in on their own pipe.
        const auto warned = [&log] {
            const QStringList lines = log.lines();
            return std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
                return line.contains(u"#missing ✅ Update 9.9.9 verified"_qs);
            });
        };
        QTRY_VERIFY(warned());
        qInstallMessageHandler(previous);
        QVERIFY(!log.anyStartsWith(u"✅"_qs));
    }
};

QTEST_GUILESS_MAIN(RemoteImageLoaderTest)
#include "RemoteImageLoaderTest.moc"
