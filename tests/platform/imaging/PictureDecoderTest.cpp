// The picture decoder through its real process (the test decoder, tests/peers/picture_decoder):
// hostile pictures cost themselves only, within the decoder's limits and deadline, and the
// process comes and goes as the application needs it.

#include "platform/imaging/PictureDecoder.h"
#include "platform/imaging/DecoderWalls.h"

#include "account/LogCapture.h"
#include "support/HostilePictures.h"
#include "support/ProcessMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocalServer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(PictureDecoder::Lane)

namespace {
using Lane = PictureDecoder::Lane;

bool processExists(qint64 pid) {
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Whether this system lets a process make a network namespace of its own.
bool networkNamespacesAllowed() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A picture as large as pictures go (grey, so that the decoder converts it for the wire).
QByteArray largeGreyPng() {
    QImage image(4000, 4000, QImage::Format_Grayscale8);
    image.fill(Qt::gray);
    return HostilePictures::encoded(image);
}

// A field of another process's /proc status table.
QByteArray statusField(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed();
    }
    return {};
}

// Another process's environment, by name.
QHash<QByteArray, QByteArray> environmentOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    QHash<QByteArray, QByteArray> environment;
    if (!file.open(QIODevice::ReadOnly))
        return environment;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

// The desktop's variables, which lead a process that has them to the display, the session bus,
// the agents and the user's files and themes.
const QList<QByteArray>& desktopVariables() {
    static const QList<QByteArray> names = {
        "DISPLAY",         "WAYLAND_DISPLAY",      "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
        "SSH_AUTH_SOCK",   "GPG_AGENT_INFO",       "HOME",       "XDG_CURRENT_DESKTOP",
        "XDG_CONFIG_HOME", "QT_QPA_PLATFORMTHEME", "GTK_THEME",  "SESSION_MANAGER",
    };
    return names;
}

// The chunk of a PNG-style file (PNG, MNG): length, type, data and its CRC-32.
QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    quint32 crc = 0xffffffffU;
    for (const char byte : type + data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    out += type + data;
    QByteArray sum(4, '\0');
    qToBigEndian(~crc, sum.data());
    return out + sum;
}

// An MNG animation of one frame: the PNG of `image`.
QByteArray mng(const QImage& image) {
    QByteArray header(28, '\0');
    qToBigEndian(quint32(image.width()), header.data());
    qToBigEndian(quint32(image.height()), header.data() + 4);
    qToBigEndian(quint32(1), header.data() + 8); // ticks a second
    const QByteArray png = HostilePictures::encoded(image);
    return QByteArray("\x8aMNG\r\n\x1a\n", 8) + chunk("MHDR", header) + png.mid(8) +
           chunk("MEND", {});
}

// An uncompressed 24-bit TGA of `image`, rows bottom up, with the footer of TGA 2.0 (which Qt
// asks for) and an image name (without which Qt takes the header for an ICO's).
QByteArray tga(const QImage& image) {
    QByteArray out(18, '\0');
    out[0] = 1; // the name's length
    out[2] = 2; // true colour, uncompressed
    qToLittleEndian(quint16(image.width()), out.data() + 12);
    qToLittleEndian(quint16(image.height()), out.data() + 14);
    out[16] = 24;
    out += 'T';
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            out += char(qBlue(pixel));
            out += char(qGreen(pixel));
            out += char(qRed(pixel));
        }
    }
    return out + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
}

// A 1 x 1 GIF of one colour (Qt writes no GIF).
QByteArray gif() {
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                      35);
}

DecodeRequest requestOf(const QByteArray& bytes, const QString& type = {}) {
    DecodeRequest request;
    request.bytes = bytes;
    request.contentType = type;
    return request;
}
} // namespace

class PictureDecoderTest : public QObject {
    Q_OBJECT

    // The picture `decoder` makes of `request`; none when it never answered.
    static std::optional<QImage> decoded(PictureDecoder& decoder, const DecodeRequest& request,
                                         Lane lane = Lane::remote) {
        QObject context;
        std::optional<QImage> result;
        decoder.decode(lane, request, &context, [&result](const QImage& image) { result = image; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 60000))
            return std::nullopt;
        return result;
    }

    static DecoderChannel::Options options(int deadlineMs = 1500) {
        DecoderChannel::Options options = PictureDecoder::defaultOptions();
        options.deadlineMs = deadlineMs;
        return options;
    }

private slots:
    // A wall that cannot be made is said once a run, in words: here, this test's own process,
    // which has none of them. First, before any decoder of this run could have said so.
    void aMissingWallIsLoggedOnce() {
        const DecoderWalls::Seen none = DecoderWalls::of(QCoreApplication::applicationPid());
        QVERIFY(!none.filtered);
        QVERIFY(!none.ownNetwork);
        const LogCapture log;
        DecoderWalls::logMissing(none);
        DecoderWalls::logMissing(none);
        const QStringList lines = log.lines();
        const auto saying = [&lines](const QString& words) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&words](const QString& line) { return line.contains(words); });
        };
        QCOMPARE(saying(u"without its system call filter"_qs), 1);
        QCOMPARE(saying(u"network namespace of its own"_qs), 1);
    }

    void decodesWhatItIsSent_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("color");
        QTest::newRow("png") << HostilePictures::png({40, 20}, Qt::red) << "image/png" << 0
                             << QSize(40, 20) << QColor(Qt::red);
        QTest::newRow("png shrunk to fit")
            << HostilePictures::png({400, 200}, Qt::blue) << "image/png" << 60 << QSize(60, 30)
            << QColor(Qt::blue);
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" "
                                           "height=\"10\"><rect width=\"30\" height=\"10\" "
                                           "fill=\"#00ff00\"/></svg>")
                             << "image/svg+xml" << 0 << QSize(30, 10) << QColor(Qt::green);
        QTest::newRow("a large picture, within the limits")
            << largeGreyPng() << "image/png" << 0 << QSize(4000, 4000) << QColor(0xa0, 0xa0, 0xa0);
        QTest::newRow("not a picture")
            << QByteArray("certainly not a picture") << "image/png" << 0 << QSize() << QColor();
    }
    void decodesWhatItIsSent() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QFETCH(int, maxSide);
        QFETCH(QSize, size);
        QFETCH(QColor, color);
        PictureDecoder decoder(options(60000));
        DecodeRequest request = requestOf(bytes, type);
        request.maxSide = maxSide;
        const std::optional<QImage> image = decoded(decoder, request);
        QVERIFY(image.has_value());
        QCOMPARE(image->isNull(), size.isEmpty());
        if (!size.isEmpty()) {
            QCOMPARE(image->size(), size);
            QCOMPARE(image->pixelColor(size.width() / 2, size.height() / 2), color);
        }
    }

    // Each hostile picture ends as a picture not loaded, within its deadline, and costs the
    // application's own memory nothing: whatever it takes, it takes in the decoder's process.
    // The next picture is decoded as usual, by a new decoder where the last one was ended.
    void hostilePicturesCostOnlyThemselves_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("decoderArguments");
        const QStringList none;
        QTest::newRow("entity expansion in text")
            << HostilePictures::entityExpansionInText() << "image/svg+xml" << none;
        QTest::newRow("entity expansion in an attribute")
            << HostilePictures::entityExpansionInAttribute() << "image/svg+xml" << none;
        QTest::newRow("entity expansion in the document type")
            << HostilePictures::entityExpansionInTheDocumentType() << "image/svg+xml" << none;
        QTest::newRow("an SVG that draws for minutes")
            << HostilePictures::longDrawingSvg() << "image/svg+xml" << none;
        QTest::newRow("an SVG whose text draws for minutes")
            << HostilePictures::longDrawingTextSvg() << "image/svg+xml" << none;
        QTest::newRow("a huge raster") << HostilePictures::hugeRaster() << "image/png" << none;
        QTest::newRow("a picture that makes the decoder abort")
            << HostilePictures::png({10, 10}, Qt::red) << "application/x-test-abort" << none;
        QTest::newRow("a decoder that claims a huge picture")
            << HostilePictures::png({10, 10}, Qt::red) << "image/png"
            << QStringList{QStringLiteral("--claim-huge-pictures")};
    }
    void hostilePicturesCostOnlyThemselves() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QFETCH(QStringList, decoderArguments);
        DecoderChannel::Options limited = options();
        limited.arguments += decoderArguments;
        PictureDecoder decoder(limited);
        // The decoder is running before the measure starts.
        QVERIFY(decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red))).has_value());
        const bool measured = ProcessMemory::resetPeak();
        const qint64 before = ProcessMemory::statusKb("VmRSS");

        const std::optional<QImage> image = decoded(decoder, requestOf(bytes, type));
        QVERIFY2(image.has_value(), "the picture never ended");
        QVERIFY(image->isNull());
        if (measured) {
            const qint64 grown = ProcessMemory::statusKb("VmHWM") - before;
            QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(grown)));
        }

        if (!decoderArguments.isEmpty())
            return;
        // The next picture is an ordinary one: time enough for a new decoder on a loaded machine.
        decoder.setOptions(options(Patience::processMs));
        const std::optional<QImage> next =
            decoded(decoder, requestOf(HostilePictures::png({40, 20}, Qt::green)));
        QVERIFY(next.has_value());
        QCOMPARE(next->size(), QSize(40, 20));
    }

    // The decoder runs with its limits: an address space of its own size, no core file, nothing
    // of the application's open (no socket: no display, no server; no file), and no network
    // where the system allows a network namespace of its own.
    void theDecoderRunsWithinItsLimits() {
        // A descriptor of the application's that any program it starts would inherit.
        const int inherited = ::open("/proc/self/status", O_RDONLY);
        QVERIFY(inherited >= 0);
        const auto closeInherited = qScopeGuard([inherited] { ::close(inherited); });
        PictureDecoder decoder(options(Patience::processMs));
        QVERIFY(decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red))).has_value());
        const qint64 pid = decoder.channel(Lane::remote).processId();
        QVERIFY(processExists(pid));

        QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QString table = QString::fromLatin1(limits.readAll()).simplified();
        QVERIFY2(table.contains(u"Max address space 536870912 536870912 bytes"_qs),
                 qPrintable(table));
        QVERIFY(table.contains(u"Max core file size 0 0 bytes"_qs));

        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList open = QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        for (const QString& fd : open) {
            const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
            // Its pipes and the event loop's own; no socket (no display, no server), no file.
            QVERIFY2(target.contains(u"pipe:"_qs) || target.contains(u"anon_inode:"_qs),
                     qPrintable(fd + u" "_qs + target));
        }

        if (networkNamespacesAllowed())
            QVERIFY(DecoderWalls::of(pid).ownNetwork);
    }

    // A picture that takes the decoder over finds nothing worth taking: from behind its walls
    // (inside the real decoder, as it starts decoding), every way out is refused: the display's
    // and the session bus's sockets, the network, a file in the home folder, a new process, a
    // program. The kernel shows its walls (no new privileges, a seccomp filter), and its
    // environment holds none of the desktop's variables.
    void aDecoderTakenOverReachesNothing() {
        QTemporaryDir desktop;
        QVERIFY(desktop.isValid());
        QLocalServer display;
        QLocalServer bus;
        QVERIFY(display.listen(desktop.filePath(QStringLiteral("X0"))));
        QVERIFY(bus.listen(desktop.filePath(QStringLiteral("bus"))));
        QTcpServer network;
        QVERIFY(network.listen(QHostAddress::LocalHost));
        const QString home = desktop.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QList<QByteArray> saved;
        for (const QByteArray& name : desktopVariables())
            saved.append(qgetenv(name.constData()));
        const auto restore = qScopeGuard([&saved] {
            for (qsizetype i = 0; i < saved.size(); ++i) {
                if (saved[i].isNull())
                    qunsetenv(desktopVariables()[i].constData());
                else
                    qputenv(desktopVariables()[i].constData(), saved[i]);
            }
        });
        for (const QByteArray& name : desktopVariables())
            qputenv(name.constData(), "set by the desktop");
        // The desktop's runtime folder holds its sockets (the session bus, the keyring's agent).
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restoreRuntime = qScopeGuard([&runtime] {
            runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
        });
        qputenv("XDG_RUNTIME_DIR", desktop.path().toLocal8Bit());

        PictureDecoder decoder(options(60000));
        const QByteArray targets = "display=" + display.fullServerName().toUtf8() +
                                   "\nbus=" + bus.fullServerName().toUtf8() +
                                   "\ntcp=" + QByteArray::number(network.serverPort()) +
                                   "\nhome=" + home.toUtf8() + "\nprocess=any\nexec=/bin/true\n";
        const LogCapture log;
        const std::optional<QImage> image =
            decoded(decoder, requestOf(targets, QStringLiteral("application/x-test-escape")));
        QVERIFY2(image.has_value(), "the decoder never answered");
        QString report;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString& line : log.lines()) {
                    if (line.startsWith(u"escapes:"_qs))
                        report = line;
                }
                return !report.isEmpty();
            }(),
            60000);
        for (const QString& way :
             {u"display"_qs, u"bus"_qs, u"tcp"_qs, u"home"_qs, u"process"_qs, u"exec"_qs})
            QVERIFY2(report.contains(way + u" refused"_qs), qPrintable(report));
        QVERIFY2(!report.contains(u"MADE"_qs), qPrintable(report));
        QCoreApplication::processEvents();
        QVERIFY(!display.hasPendingConnections());
        QVERIFY(!bus.hasPendingConnections());
        QVERIFY(!network.hasPendingConnections());
        QVERIFY(QDir(home).isEmpty());

        const qint64 pid = decoder.channel(Lane::remote).processId();
        QVERIFY(processExists(pid));
        QCOMPARE(statusField(pid, "NoNewPrivs"), QByteArray("1"));
        QCOMPARE(statusField(pid, "Seccomp"), QByteArray("2"));
        const DecoderWalls::Seen walls = DecoderWalls::of(pid);
        QVERIFY(walls.noNewPrivileges);
        QVERIFY(walls.filtered);
        QCOMPARE(walls.ownNetwork, networkNamespacesAllowed());
        const QHash<QByteArray, QByteArray> environment = environmentOf(pid);
        QVERIFY(!environment.isEmpty());
        for (const QByteArray& name : desktopVariables())
            QVERIFY2(!environment.contains(name), name.constData());
        QVERIFY(environment.value("XDG_RUNTIME_DIR") != desktop.path().toLocal8Bit());
    }

    // Every image format this Qt reads is read behind the walls: the filter leaves Qt's readers
    // what they need, plugins loaded late included.
    void everyFormatIsReadBehindTheWalls_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const auto written = [&picture](const char* format) {
            return HostilePictures::encoded(picture, format);
        };
        for (const char* format :
             {"png", "jpeg", "webp", "tiff", "ico", "icns", "wbmp", "bmp", "ppm", "xpm", "xbm"}) {
            QVERIFY2(QImageWriter::supportedImageFormats().contains(format), format);
            QTest::newRow(format) << written(format) << QSize(16, 16);
        }
        QTest::newRow("gif") << gif() << QSize(1, 1);
        QTest::newRow("tga") << tga(picture) << QSize(16, 16);
        QTest::newRow("mng") << mng(picture) << QSize(16, 16);
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" "
                                           "height=\"6\"><text y=\"5\">W</text></svg>")
                             << QSize(8, 6);
    }
    void everyFormatIsReadBehindTheWalls() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        PictureDecoder decoder(options(60000));
        const std::optional<QImage> image = decoded(decoder, requestOf(bytes));
        QVERIFY(image.has_value());
        QCOMPARE(image->size(), size);
        QCOMPARE(statusField(decoder.channel(Lane::remote).processId(), "Seccomp"),
                 QByteArray("2"));
    }

    // A decoder's start (seconds on a loaded machine, for a cold one) never eats into a
    // picture's deadline: that counts from the moment the decoder is ready for the picture.
    void theDeadlineCountsFromTheDecodersStart() {
        QTemporaryDir folder;
        const QString pipe = folder.filePath(QStringLiteral("start"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        DecoderChannel::Options held = options(60000);
        held.arguments += {QStringLiteral("--hold-start"), pipe};
        PictureDecoder decoder(held);
        DecodeRequest request = requestOf(HostilePictures::png({30, 20}, Qt::blue));
        request.deadlineMs = 200;
        QObject context;
        std::optional<QImage> result;
        QElapsedTimer clock;
        clock.start();
        decoder.decode(Lane::remote, request, &context,
                       [&result](const QImage& image) { result = image; });
        // Well past the picture's deadline, the decoder has not started yet.
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 5 * request.deadlineMs, 60000);
        QVERIFY(!result.has_value());
        // Opened once the decoder waits at the other end (never blocking: a decoder that was
        // ended has no end open).
        int start = -1;
        QTRY_VERIFY_WITH_TIMEOUT((start = ::open(QFile::encodeName(pipe).constData(),
                                                 O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                                 60000);
        QCOMPARE(::write(start, "go", 2), 2);
        ::close(start);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
        QCOMPARE(result->size(), QSize(30, 20));
    }

    // A decoder's lines reach the log a few a picture, then one line says how many were left
    // out: a picture that makes the decoder write a hundred thousand lines costs the log no more.
    void theDecodersLinesAreAFewAPicture() {
        PictureDecoder decoder(options(60000));
        const LogCapture log;
        const std::optional<QImage> image =
            decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red),
                                       u"application/x-test-chatter"_qs));
        QVERIFY(image.has_value());
        const auto leftOut = [&log] {
            for (const QString& line : log.lines()) {
                if (line.contains(u"more lines of the picture decoder's left out"_qs))
                    return line;
            }
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!leftOut().isEmpty(), 60000);
        const QStringList lines = log.lines();
        const qsizetype logged = std::count_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.contains(u"chatter"_qs);
        });
        QVERIFY2(logged <= decoder.channel(Lane::remote).options().maxLogLinesPerPicture,
                 qPrintable(QString::number(logged)));
        QVERIFY2(lines.size() < 20, qPrintable(QString::number(lines.size())));
    }

    // The user's own pictures each meet a decoder that nothing decoded before has touched; the
    // answers' decoder serves many pictures.
    void theUsersPicturesEachHaveAFreshDecoder_data() {
        QTest::addColumn<Lane>("lane");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("the user's") << Lane::user << true;
        QTest::newRow("answers'") << Lane::remote << false;
        QTest::newRow("icons'") << Lane::icons << false;
    }
    void theUsersPicturesEachHaveAFreshDecoder() {
        QFETCH(Lane, lane);
        QFETCH(bool, fresh);
        PictureDecoder decoder(options(60000));
        QList<qint64> decoders;
        for (int picture = 0; picture < 3; ++picture) {
            QObject context;
            std::optional<QImage> result;
            decoder.decode(lane, requestOf(HostilePictures::png({8, 8}, Qt::red)), &context,
                           [&result](const QImage& image) { result = image; });
            decoders.append(decoder.channel(lane).processId());
            QVERIFY(decoders.last() != 0);
            QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
            QCOMPARE(result->size(), QSize(8, 8));
            if (fresh)
                QCOMPARE(decoder.channel(lane).processId(), 0);
        }
        if (fresh) {
            QVERIFY(decoders[0] != decoders[1] && decoders[1] != decoders[2]);
            QTRY_VERIFY(!processExists(decoders[0]) && !processExists(decoders[1]));
        } else {
            QCOMPARE(decoders.count(decoders[0]), 3);
        }
    }

    // What waits for a decoder is bounded in count and in bytes: beyond either, a picture is not
    // loaded at once, while those taken go on. One picture is always taken, however large.
    void whatWaitsIsBounded() {
        DecoderChannel::Options bounded = options(600000);
        bounded.maxHeld = 4;
        bounded.maxHeldBytes = 1 << 20;
        DecoderChannel channel(bounded);
        QObject context;
        int notLoaded = 0;
        const auto count = [&notLoaded](const QImage& image) { notLoaded += image.isNull(); };
        const QByteArray slow = HostilePictures::longDrawingSvg();
        channel.decode(requestOf(slow, u"image/svg+xml"_qs), &context, count);
        QCOMPARE(channel.heldBytes(), slow.size());
        // Bytes: a large one does not fit beside it.
        const QByteArray large = HostilePictures::longDrawingLargeSvg(2 << 20);
        QVERIFY(!channel.hasRoomFor(large.size()));
        channel.decode(requestOf(large, u"image/svg+xml"_qs), &context, count);
        QTRY_COMPARE(notLoaded, 1);
        // Count: small ones fit until four are held.
        const QByteArray small = HostilePictures::png({8, 8}, Qt::red);
        for (int i = 0; i < 4; ++i)
            channel.decode(requestOf(small), &context, count);
        QTRY_COMPARE(notLoaded, 2);
        QCOMPARE(channel.heldBytes(), slow.size() + 3 * small.size());
        channel.stop();
        QCOMPARE(channel.heldBytes(), 0);
        // Alone, a picture larger than the bound is taken all the same.
        QVERIFY(channel.hasRoomFor(large.size()));
    }

    // Without a runtime folder of the application's, the decoder still makes none of its own in
    // the shared temporary folder (where every user's decoder would share one name): it is given
    // a private one.
    void theDecoderMakesNoSharedRuntimeFolder() {
        QTemporaryDir temporary;
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
            tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temporary.path().toLocal8Bit());
        PictureDecoder decoder(options(60000));
        QVERIFY(decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red))).has_value());
        const QString given = QString::fromLocal8Bit(
            environmentOf(decoder.channel(Lane::remote).processId()).value("XDG_RUNTIME_DIR"));
        QVERIFY(!given.isEmpty());
        QVERIFY2(given.startsWith(temporary.path() + u"/tovix-"_qs), qPrintable(given));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(given).constData(), &info), 0);
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 0777, 0700U);
        const QStringList shared =
            QDir(temporary.path()).entryList({u"runtime-*"_qs}, QDir::AllEntries | QDir::Hidden);
        QVERIFY2(shared.isEmpty(), qPrintable(shared.join(u' ')));
    }

    // Started on first use, ended after a while without work, started again for the next picture.
    void theDecoderComesAndGoesWithTheWork() {
        DecoderChannel::Options idle = options(Patience::processMs);
        idle.idleMs = 200;
        PictureDecoder decoder(idle);
        QCOMPARE(decoder.channel(Lane::remote).processId(), 0);
        QVERIFY(decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red))).has_value());
        const qint64 first = decoder.channel(Lane::remote).processId();
        QVERIFY(processExists(first));
        QTRY_COMPARE(decoder.channel(Lane::remote).processId(), 0);
        QTRY_VERIFY(!processExists(first));
        const std::optional<QImage> again =
            decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red)));
        QVERIFY(again.has_value());
        QCOMPARE(again->size(), QSize(8, 8));
    }

    // Stopping (as the application quits) ends the decoder at once, in the middle of a picture;
    // nobody waits for the picture, and no decoder is left.
    void stoppingEndsTheDecoderAtOnce_data() {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("stopped") << false;
        QTest::newRow("destroyed") << true;
    }
    void stoppingEndsTheDecoderAtOnce() {
        QFETCH(bool, destroyed);
        auto decoder = std::make_unique<PictureDecoder>(options(600000));
        QObject context;
        bool called = false;
        decoder->decode(Lane::remote, requestOf(HostilePictures::longDrawingSvg()), &context,
                        [&called](const QImage&) { called = true; });
        const qint64 pid = decoder->channel(Lane::remote).processId();
        QVERIFY(processExists(pid));
        if (destroyed)
            decoder.reset();
        else
            decoder->stop();
        QTRY_VERIFY(!processExists(pid));
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // The user's pictures have a decoder of their own: one from an answer that draws for
    // minutes holds none of them up.
    void theUsersPicturesDoNotWaitBehindOthers() {
        PictureDecoder decoder(options(600000));
        QObject context;
        bool slowEnded = false;
        decoder.decode(Lane::remote, requestOf(HostilePictures::longDrawingSvg()), &context,
                       [&slowEnded](const QImage&) { slowEnded = true; });
        const std::optional<QImage> users =
            decoded(decoder, requestOf(HostilePictures::png({40, 20}, Qt::red)), Lane::user);
        QVERIFY(users.has_value());
        QCOMPARE(users->size(), QSize(40, 20));
        QVERIFY(!slowEnded);
        decoder.stop();
    }
};

QTEST_GUILESS_MAIN(PictureDecoderTest)
#include "PictureDecoderTest.moc"
