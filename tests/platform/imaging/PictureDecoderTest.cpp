// The picture decoder through its real process (the test decoder, tests/peers/picture_decoder):
// hostile pictures cost themselves only, within the decoder's limits and deadline, and the
// process comes and goes as the application needs it.

#include "platform/imaging/PictureDecoder.h"
#include "platform/imaging/DecoderWalls.h"
#include "platform/imaging/LandlockWall.h"
#include "platform/linux/PidFd.h"
#include "platform/linux/ProcessPrivacy.h"

#include "account/LogCapture.h"
#include "support/HostilePictures.h"
#include "support/ProcessMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocalServer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(PictureDecoder::Lane)

namespace {
using Lane = PictureDecoder::Lane;

// What a failed wait for the decoder's answer says.
constexpr char noAnswer[] = "the decoder gave no answer within Patience::processMs";

// Whether this system lets a process make a network namespace of its own.
bool networkNamespacesAllowed() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Whether the process `pid` runs in a user namespace other than this process's.
bool hasOwnUserNamespace(qint64 pid) {
    const auto namespaceOf = [](const QByteArray& process) {
        char target[128] = {};
        const ssize_t size =
            ::readlink((process + "/ns/user").constData(), target, sizeof target - 1);
        return size > 0 ? QByteArray(target, size) : QByteArray();
    };
    const QByteArray its = namespaceOf("/proc/" + QByteArray::number(pid));
    return !its.isEmpty() && its != namespaceOf("/proc/self");
}

// A pseudo-terminal of the test's, standing for one the user types into: a line typed waits at
// the terminal's end for whoever reads it first.
class Terminal {
public:
    Terminal() {
        m_typing = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_typing < 0 || ::grantpt(m_typing) != 0 || ::unlockpt(m_typing) != 0)
            return;
        const char* name = ::ptsname(m_typing);
        if (!name)
            return;
        m_path = name;
        m_end = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Terminal() {
        for (const int fd : {m_typing, m_end}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool isOpen() const { return m_end >= 0; }
    const QByteArray& path() const { return m_path; }
    bool type(const QByteArray& line) const {
        const QByteArray typed = line + '\n';
        return ::write(m_typing, typed.constData(), size_t(typed.size())) == typed.size();
    }
    // The bytes waiting at the terminal's end.
    int waiting() const {
        int bytes = 0;
        return ::ioctl(m_end, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    // What waits at the terminal's end, taken.
    QByteArray take() const {
        char line[256];
        const ssize_t got = ::read(m_end, line, sizeof line);
        return got > 0 ? QByteArray(line, got) : QByteArray();
    }

private:
    int m_typing = -1;
    int m_end = -1;
    QByteArray m_path;
};

// A local socket of the test's in the abstract namespace (a name and no file, as the X server's
// "@/tmp/.X11-unix/X0"), listening.
class AbstractListener {
public:
    AbstractListener()
        : m_name("tovix-test-" + QByteArray::number(::getpid()) + '-' +
                 QByteArray::number(QRandomGenerator::global()->generate())) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, m_name.constData(), size_t(m_name.size()));
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(m_name.size()));
        if (m_fd >= 0 && (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
                          ::listen(m_fd, 8) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~AbstractListener() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AbstractListener(const AbstractListener&) = delete;
    AbstractListener& operator=(const AbstractListener&) = delete;

    bool isListening() const { return m_fd >= 0; }
    const QByteArray& name() const { return m_name; }
    // Whether a connection waits; it is taken.
    bool hasPendingConnection() const {
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return false;
        ::close(connection);
        return true;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
};

// A pipe the test holds, with bytes waiting in it, as the application holds its own.
class HeldPipe {
public:
    explicit HeldPipe(const QByteArray& bytes) {
        if (::pipe2(m_ends, O_CLOEXEC | O_NONBLOCK) != 0 ||
            ::write(m_ends[1], bytes.constData(), size_t(bytes.size())) != bytes.size())
            m_ends[0] = -1;
    }
    ~HeldPipe() {
        for (const int fd : m_ends) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    bool isOpen() const { return m_ends[0] >= 0; }
    // Its reading end through /proc.
    QByteArray path() const {
        return QByteArray("/proc/") + QByteArray::number(::getpid()) + "/fd/" +
               QByteArray::number(m_ends[0]);
    }
    QByteArray take() const {
        char bytes[256];
        const ssize_t got = ::read(m_ends[0], bytes, sizeof bytes);
        return got > 0 ? QByteArray(bytes, got) : QByteArray();
    }

private:
    int m_ends[2] = {-1, -1};
};

// What a decoder that was taken over reports of its escapes: the line "escapes: ..." it logs.
QString escapesReported(const LogCapture& log) {
    for (const QString& line : log.lines()) {
        if (line.startsWith(u"escapes:"_qs))
            return line;
    }
    return {};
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
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, Patience::processMs))
            return std::nullopt;
        return result;
    }

    static DecoderChannel::Options options(int deadlineMs = 1500) {
        DecoderChannel::Options options = PictureDecoder::defaultOptions();
        options.deadlineMs = deadlineMs;
        // A cold decoder's start takes seconds on a loaded machine.
        options.startMs = Patience::processMs;
        return options;
    }

private slots:
    // A network namespace the decoder cannot have is said once a run, in words: here, this test's
    // own process, which has none of its walls. First, before any decoder of this run could have
    // said so.
    void aMissingNetworkWallIsLoggedOnce() {
        const DecoderWalls::Seen none = DecoderWalls::of(QCoreApplication::applicationPid());
        QVERIFY(!none.filtered);
        QVERIFY(!none.ownNetwork);
        const LogCapture log;
        DecoderWalls::logMissing(none);
        DecoderWalls::logMissing(none);
        const QStringList lines = log.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                               [](const QString& line) {
                                   return line.contains(u"network namespace of its own"_qs);
                               }),
                 1);
    }

    // A decoder stands behind walls of its own only when it says it raised its filter and a wall
    // around files, and the kernel shows it under a filter, without new privileges, with more
    // filters than the application it inherits them from (this test's process, which has none).
    void wallsAreTheDecodersOwn_data() {
        QTest::addColumn<quint32>("walls");
        QTest::addColumn<bool>("noNewPrivileges");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<int>("filters");
        QTest::addColumn<QString>("missing");
        const quint32 all = DecoderWire::ownFilter | DecoderWire::filesBeneathFonts;
        const QString refused = u"refused the picture decoder its system call filter"_qs;
        const QString inherited = u"could not be told from one it inherited"_qs;
        QTest::newRow("walled") << all << true << true << 1 << QString();
        QTest::newRow("walled, no file at all")
            << quint32(DecoderWire::ownFilter | DecoderWire::noFiles) << true << true << 1
            << QString();
        QTest::newRow("walled, a kernel that counts no filters")
            << all << true << true << -1 << QString();
        QTest::newRow("no filter of its own")
            << quint32(DecoderWire::filesBeneathFonts) << true << true << 1 << refused;
        QTest::newRow("nothing said") << quint32(0) << true << true << 1 << refused;
        QTest::newRow("said, but no filter seen") << all << true << false << 0 << inherited;
        QTest::newRow("said, but new privileges") << all << false << true << 1 << inherited;
        QTest::newRow("no more filters than the application's")
            << all << true << true << 0 << inherited;
        QTest::newRow("no wall around files") << quint32(DecoderWire::ownFilter) << true << true
                                              << 1 << u"could not be kept from opening files"_qs;
    }
    void wallsAreTheDecodersOwn() {
        QFETCH(quint32, walls);
        QFETCH(bool, noNewPrivileges);
        QFETCH(bool, filtered);
        QFETCH(int, filters);
        QFETCH(QString, missing);
        DecoderWalls::Seen seen;
        seen.noNewPrivileges = noNewPrivileges;
        seen.filtered = filtered;
        seen.filters = filters;
        const QString said = DecoderWalls::missing(walls, seen);
        QCOMPARE(said.isEmpty(), missing.isEmpty());
        QVERIFY2(said.contains(missing), qPrintable(said));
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
        QVERIFY2(image.has_value(), noAnswer);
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
        QVERIFY2(decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red))).has_value(),
                 noAnswer);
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
        QVERIFY2(next.has_value(), noAnswer);
        QCOMPARE(next->size(), QSize(40, 20));
    }

    // The decoder runs with its limits: an address space of its own size, no core file, nothing
    // of the application's open (no socket: no display, no server; no file), and no network
    // where the system allows a network namespace of its own.
    void theDecoderRunsWithinItsLimits() {
        // Asked before the decoder starts, and again after: other programs of this user may hold
        // all the user namespaces the system allows for a moment.
        const bool namespacesAllowed = networkNamespacesAllowed();
        // A descriptor of the application's that any program it starts would inherit.
        const int inherited = ::open("/proc/self/status", O_RDONLY);
        QVERIFY(inherited >= 0);
        const auto closeInherited = qScopeGuard([inherited] { ::close(inherited); });
        PictureDecoder decoder(options(Patience::processMs));
        QVERIFY2(decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red))).has_value(),
                 noAnswer);
        const qint64 pid = decoder.channel(Lane::remote).processId();
        const PidFd process(pid);
        QVERIFY2(process.isValid() && !process.hasExited(), "the decoder no longer runs");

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

        QCOMPARE(DecoderWalls::of(pid).ownNetwork, hasOwnUserNamespace(pid));
        if (namespacesAllowed && networkNamespacesAllowed())
            QVERIFY2(hasOwnUserNamespace(pid), "the system allows a user namespace; the decoder "
                                               "got none");
    }

    // A picture that takes the decoder over finds nothing worth taking: from behind its walls
    // (inside the real decoder, as it starts decoding), every way out is refused: the display's
    // and the session bus's sockets, the network, writing a file in the home folder, a new
    // process, a program; and every read of what is not its own: a terminal the user types into,
    // a file in the home folder, the application's memory, environment and descriptors through
    // /proc. So with a user namespace of its own and without one (where the system refuses it),
    // and with Landlock as this kernel has it and as on a kernel without it. The kernel shows its
    // walls (no new privileges, a seccomp filter), and its environment holds none of the
    // desktop's variables.
    void aDecoderTakenOverReachesNothing_data() {
        QTest::addColumn<bool>("ownNamespaces");
        QTest::addColumn<QStringList>("decoderArguments");
        const QStringList withoutLandlock{u"--without-landlock"_qs};
        QTest::newRow("own namespaces") << true << QStringList();
        QTest::newRow("namespaces refused") << false << QStringList();
        QTest::newRow("own namespaces, a kernel without Landlock") << true << withoutLandlock;
        QTest::newRow("namespaces refused, a kernel without Landlock") << false << withoutLandlock;
    }
    void aDecoderTakenOverReachesNothing() {
        QFETCH(bool, ownNamespaces);
        QFETCH(QStringList, decoderArguments);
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
        const QString key = desktop.filePath(QStringLiteral("id_ed25519"));
        {
            QFile secret(key);
            QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("a key of the user's") > 0);
        }
        const Terminal terminal;
        QVERIFY(terminal.isOpen());
        const QByteArray typed = "sudo-password-typed-by-user";
        QVERIFY(terminal.type(typed));
        QTRY_VERIFY2(terminal.waiting() > 0, "the typed line never reached the terminal's end");
        const QByteArray held = "forty bytes the application holds, here.";
        const HeldPipe pipe(held);
        QVERIFY(pipe.isOpen());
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

        DecoderChannel::Options taken = options(Patience::processMs);
        taken.ownNamespaces = ownNamespaces;
        taken.arguments += decoderArguments;
        PictureDecoder decoder(taken);
        const QByteArray application = "/proc/" + QByteArray::number(::getpid());
        const QByteArray targets = "display=" + display.fullServerName().toUtf8() +
                                   "\nbus=" + bus.fullServerName().toUtf8() +
                                   "\ntcp=" + QByteArray::number(network.serverPort()) +
                                   "\nhome=" + home.toUtf8() + "\nprocess=any\nexec=/bin/true" +
                                   "\npty=" + terminal.path() + "\nfile=" + key.toUtf8() +
                                   "\nmem=" + application + "/mem\nenviron=" + application +
                                   "/environ\nfd=" + pipe.path() + "\n";
        const LogCapture log;
        const std::optional<QImage> image =
            decoded(decoder, requestOf(targets, QStringLiteral("application/x-test-escape")));
        QVERIFY2(image.has_value(), noAnswer);
        QTRY_VERIFY2(!escapesReported(log).isEmpty(), "the decoder reported no escapes");
        const QString report = escapesReported(log);
        for (const QString& way :
             {u"display"_qs, u"bus"_qs, u"tcp"_qs, u"home"_qs, u"process"_qs, u"exec"_qs, u"pty"_qs,
              u"file"_qs, u"mem"_qs, u"environ"_qs, u"fd"_qs})
            QVERIFY2(report.contains(way + u" refused"_qs), qPrintable(report));
        QVERIFY2(!report.contains(u"MADE"_qs), qPrintable(report));
        QCoreApplication::processEvents();
        QVERIFY(!display.hasPendingConnections());
        QVERIFY(!bus.hasPendingConnections());
        QVERIFY(!network.hasPendingConnections());
        QVERIFY(QDir(home).isEmpty());
        // What was typed, and what the application holds, are still there for their owners.
        QCOMPARE(terminal.take(), typed + '\n');
        QCOMPARE(pipe.take(), held);

        const qint64 pid = decoder.channel(Lane::remote).processId();
        const PidFd process(pid);
        QVERIFY2(process.isValid() && !process.hasExited(), "the decoder no longer runs");
        QCOMPARE(statusField(pid, "NoNewPrivs"), QByteArray("1"));
        QCOMPARE(statusField(pid, "Seccomp"), QByteArray("2"));
        const DecoderWalls::Seen walls = DecoderWalls::of(pid);
        QVERIFY(walls.noNewPrivileges);
        QVERIFY(walls.filtered);
        QCOMPARE(walls.ownNetwork, hasOwnUserNamespace(pid));
        if (!ownNamespaces)
            QVERIFY(!hasOwnUserNamespace(pid));
        const QHash<QByteArray, QByteArray> environment = environmentOf(pid);
        QVERIFY(!environment.isEmpty());
        for (const QByteArray& name : desktopVariables())
            QVERIFY2(!environment.contains(name), name.constData());
        QVERIFY(environment.value("XDG_RUNTIME_DIR") != desktop.path().toLocal8Bit());
    }

    // A decoder taken over signals none of the user's other processes, and reaches neither an
    // abstract socket (the X server listens on one) nor a TCP port: on the lane of pictures from
    // outside, behind its system call filter, and on the user's own lane where the system refuses
    // it the filter, where Landlock holds alone; with a user namespace of its own and without one.
    // A decoder without any walls (the last row) reaches all three: the targets are real.
    void noSignalAbstractSocketOrPortOnEitherLane_data() {
        QTest::addColumn<QStringList>("decoderArguments");
        QTest::addColumn<bool>("ownNamespaces");
        QTest::addColumn<bool>("walled");
        const QStringList noFilter{u"--refuse-filters"_qs, QString::number(EPERM)};
        QTest::newRow("filter, own namespaces") << QStringList() << true << true;
        QTest::newRow("filter, namespaces refused") << QStringList() << false << true;
        QTest::newRow("filter refused, own namespaces") << noFilter << true << true;
        QTest::newRow("filter refused, namespaces refused") << noFilter << false << true;
        QTest::newRow("no walls at all")
            << (noFilter + QStringList{u"--without-landlock"_qs}) << false << false;
    }
    void noSignalAbstractSocketOrPortOnEitherLane() {
        QFETCH(QStringList, decoderArguments);
        QFETCH(bool, ownNamespaces);
        QFETCH(bool, walled);
        const bool filtered = decoderArguments.isEmpty();
        const int landlock = LandlockWall::kernelVersion();
        if (walled && !filtered && landlock < 6) {
            QSKIP(qPrintable(u"this kernel has Landlock version %1: its signal and abstract socket "
                             "walls need version 6, its TCP wall version 4"_qs.arg(landlock)));
        }
        if (!walled && ownNamespaces)
            QSKIP("a network namespace of its own keeps even a decoder without walls from these");
        const AbstractListener display;
        QVERIFY(display.isListening());
        QTcpServer network;
        QVERIFY(network.listen(QHostAddress::LocalHost));
        // Another process of the user's.
        QProcess sibling;
        sibling.start(u"sleep"_qs, {u"600"_qs});
        QVERIFY(sibling.waitForStarted(Patience::processMs));
        const auto endSibling = qScopeGuard([&sibling] {
            sibling.kill();
            sibling.waitForFinished(Patience::processMs);
        });
        const PidFd siblingProcess(sibling.processId());
        QVERIFY(siblingProcess.isValid());

        // The user's lane keeps a decoder without its filter; that of outside pictures does not.
        DecoderChannel::Options lane = options(Patience::processMs);
        lane.outsidePictures = filtered;
        lane.ownNamespaces = ownNamespaces;
        lane.arguments += decoderArguments;
        DecoderChannel channel(lane);
        const LogCapture log;
        QObject context;
        std::optional<QImage> image;
        channel.decode(requestOf("signal=" + QByteArray::number(sibling.processId()) +
                                     "\nabstract=" + display.name() +
                                     "\ntcp=" + QByteArray::number(network.serverPort()) + "\n",
                                 QStringLiteral("application/x-test-escape")),
                       &context, [&image](const QImage& answer) { image = answer; });
        QTRY_VERIFY2(image.has_value(), noAnswer);
        QVERIFY2(channel.refusal().isEmpty(), qPrintable(channel.refusal()));
        QTRY_VERIFY2(!escapesReported(log).isEmpty(), "the decoder reported no escapes");
        const QString report = escapesReported(log);
        const QString outcome = walled ? u" refused"_qs : u" MADE"_qs;
        for (const QString& way : {u"signal"_qs, u"abstract"_qs, u"tcp"_qs})
            QVERIFY2(report.contains(way + outcome), qPrintable(report));
        if (!walled)
            return;
        QVERIFY2(!siblingProcess.hasExited(), "the decoder ended another process of the user's");
        QVERIFY(!display.hasPendingConnection());
        QVERIFY(!network.waitForNewConnection(0));
    }

    // The log says which walls a decoder stands behind, and which it goes without, naming the
    // version of Landlock a missing wall needs where the kernel's is older.
    void theWallsThatStandAreSaid_data() {
        QTest::addColumn<quint32>("walls");
        QTest::addColumn<int>("landlock");
        QTest::addColumn<QString>("said");
        const quint32 landlockWalls = DecoderWire::filesBeneathFonts | DecoderWire::noTcp |
                                      DecoderWire::noOutsideSignals |
                                      DecoderWire::noOutsideAbstractSockets;
        const QString everyWall = u"system call filter, file wall (font folders only), TCP wall, "
                                  "signal wall, abstract socket wall"_qs;
        QTest::newRow("all") << (landlockWalls | DecoderWire::ownFilter) << 7
                             << u"The picture decoder's walls: "_qs + everyWall +
                                    u" (Landlock 7 here)"_qs;
        QTest::newRow("filter refused")
            << landlockWalls << 6
            << u"The picture decoder's walls: file wall (font folders only), TCP wall, signal "
               "wall, abstract socket wall; without: system call filter (Landlock 6 here)"_qs;
        QTest::newRow("Landlock 4")
            << quint32(DecoderWire::ownFilter | DecoderWire::filesBeneathFonts | DecoderWire::noTcp)
            << 4
            << u"The picture decoder's walls: system call filter, file wall (font folders only), "
               "TCP wall; without: signal wall (needs Landlock 6), abstract socket wall (needs "
               "Landlock 6) (Landlock 4 here)"_qs;
        QTest::newRow("no Landlock")
            << quint32(DecoderWire::ownFilter | DecoderWire::noFiles) << 0
            << u"The picture decoder's walls: system call filter, file wall (no files); without: "
               "TCP wall (needs Landlock 4), signal wall (needs Landlock 6), abstract socket "
               "wall (needs Landlock 6) (no Landlock here)"_qs;
        QTest::newRow("Landlock not raised")
            << quint32(DecoderWire::ownFilter | DecoderWire::noFiles) << 7
            << u"The picture decoder's walls: system call filter, file wall (no files); without: "
               "TCP wall, signal wall, abstract socket wall (Landlock 7 here)"_qs;
        QTest::newRow("none")
            << quint32(0) << 0
            << u"The picture decoder's walls: nothing; without: system call "
               "filter, file wall (font folders only) (needs Landlock 1), TCP wall (needs Landlock "
               "4), signal wall (needs Landlock 6), abstract socket wall (needs "
               "Landlock 6) (no Landlock here)"_qs;
    }
    void theWallsThatStandAreSaid() {
        QFETCH(quint32, walls);
        QFETCH(int, landlock);
        QFETCH(QString, said);
        QCOMPARE(DecoderWalls::described(walls, landlock), said);
    }

    // Where the decoder cannot raise walls of its own (an outer sandbox refuses nested filters, a
    // kernel has no seccomp, an outer sandbox pretends to take the filter and installs nothing),
    // no picture from outside is decoded: answer images and icons come back not loaded, the
    // decoder is ended and no other is started for them, and the log says why, once. The user's
    // own pictures are still decoded, each by a fresh decoder.
    void noWallsNoPictureFromOutside_data() {
        QTest::addColumn<QStringList>("decoderArguments");
        QTest::addColumn<QString>("why");
        const QString refused =
            u"this system refused the picture decoder its system call filter"_qs;
        QTest::newRow("nested filters refused")
            << QStringList{u"--refuse-filters"_qs, QString::number(EPERM)} << refused;
        QTest::newRow("no seccomp")
            << QStringList{u"--refuse-filters"_qs, QString::number(ENOSYS)} << refused;
        QTest::newRow("no seccomp, no Landlock")
            << QStringList{u"--refuse-filters"_qs, QString::number(ENOSYS),
                           u"--without-landlock"_qs}
            << refused;
        QTest::newRow("a filter taken in pretence")
            << QStringList{u"--refuse-filters"_qs, u"0"_qs} << refused;
    }
    void noWallsNoPictureFromOutside() {
        QFETCH(QStringList, decoderArguments);
        QFETCH(QString, why);
        DecoderChannel::Options unwalled = options(Patience::processMs);
        unwalled.arguments += decoderArguments;
        PictureDecoder decoder(unwalled);
        const LogCapture log;
        const DecodeRequest picture = requestOf(HostilePictures::png({30, 20}, Qt::red));

        const std::optional<QImage> answer = decoded(decoder, picture, Lane::remote);
        QVERIFY2(answer.has_value(), noAnswer);
        QVERIFY(answer->isNull());
        QCOMPARE(decoder.channel(Lane::remote).refusal(), why);
        QCOMPARE(decoder.channel(Lane::remote).processId(), 0);
        // The next one is not loaded at once, without a decoder.
        QObject context;
        std::optional<QImage> next;
        decoder.decode(Lane::remote, picture, &context,
                       [&next](const QImage& image) { next = image; });
        QCOMPARE(decoder.channel(Lane::remote).processId(), 0);
        QTRY_VERIFY2(next.has_value(), noAnswer);
        QVERIFY(next->isNull());
        const std::optional<QImage> icon = decoded(decoder, picture, Lane::icons);
        QVERIFY2(icon.has_value(), noAnswer);
        QVERIFY(icon->isNull());

        for (int paste = 0; paste < 2; ++paste) {
            const std::optional<QImage> users = decoded(decoder, picture, Lane::user);
            QVERIFY2(users.has_value(), noAnswer);
            QCOMPARE(users->size(), QSize(30, 20));
        }
        QVERIFY(decoder.channel(Lane::user).refusal().isEmpty());
        const QStringList lines = log.lines();
        const QString said = u"⚠️ Pictures from answers and servers are not decoded: "_qs +
                             why +
                             u". The user's own pictures still are, each by a fresh decoder"_qs;
        QVERIFY2(lines.count(said) == 1, qPrintable(lines.join(u'\n')));
    }

    // A decoder without any walls (as where the system gives none: the user's own pictures are
    // still decoded) does not reach the application's memory, environment or descriptors through
    // /proc either. With a user namespace of its own, the kernel keeps it out (it holds no
    // privilege over the application's namespace); where the system refuses one, the application
    // having closed itself to its user's other processes does. A decoder of root's without a user
    // namespace may trace any process: that row runs when the test runs as another user.
    void theApplicationIsClosedToADecoderWithoutWalls_data() {
        QTest::addColumn<bool>("ownNamespaces");
        QTest::newRow("own namespaces") << true;
        QTest::newRow("namespaces refused") << false;
    }
    void theApplicationIsClosedToADecoderWithoutWalls() {
        QFETCH(bool, ownNamespaces);
        if (!ownNamespaces && ::geteuid() == 0)
            QSKIP("root's decoder without a user namespace may trace any process");
        QVERIFY(ProcessPrivacy::closeToOtherProcesses());
        const auto reopen = qScopeGuard([] { ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0); });
        const QByteArray held = "forty bytes the application holds, here.";
        const HeldPipe pipe(held);
        QVERIFY(pipe.isOpen());
        // A lane of the user's pictures, whose decoder stays to have its lines read.
        DecoderChannel::Options unwalled = options(Patience::processMs);
        unwalled.outsidePictures = false;
        unwalled.ownNamespaces = ownNamespaces;
        unwalled.arguments +=
            {u"--refuse-filters"_qs, QString::number(EPERM), u"--without-landlock"_qs};
        DecoderChannel channel(unwalled);
        const QByteArray application = "/proc/" + QByteArray::number(::getpid());
        const LogCapture log;
        QObject context;
        std::optional<QImage> image;
        channel.decode(requestOf("mem=" + application + "/mem\nenviron=" + application +
                                     "/environ\nfd=" + pipe.path() + "\n",
                                 QStringLiteral("application/x-test-escape")),
                       &context, [&image](const QImage& answer) { image = answer; });
        QTRY_VERIFY2(image.has_value(), noAnswer);
        QTRY_VERIFY2(!escapesReported(log).isEmpty(), "the decoder reported no escapes");
        const QString report = escapesReported(log);
        for (const QString& way : {u"mem"_qs, u"environ"_qs, u"fd"_qs})
            QVERIFY2(report.contains(way + u" refused"_qs), qPrintable(report));
        QCOMPARE(pipe.take(), held);
    }

    // Every image format this Qt reads is read behind the walls, on a kernel with Landlock and on
    // one without (where the decoder opens no file at all once walled): the plugins and the
    // default font are loaded before, and the letters of an SVG's text are drawn.
    void everyFormatIsReadBehindTheWalls_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("decoderArguments");
        // For text: the same picture with other letters or in another font, which must come out
        // otherwise (a font that could not be loaded draws every letter as the same box, and
        // another font as the default one).
        QTest::addColumn<QByteArray>("otherText");
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const auto written = [&picture](const char* format) {
            return HostilePictures::encoded(picture, format);
        };
        const auto text = [](const QByteArray& letters, const QByteArray& font = "serif") {
            return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><text "
                   "x=\"2\" y=\"24\" font-size=\"24\" font-family=\"" +
                   font + "\">" + letters + "</text></svg>";
        };
        for (const QStringList& arguments :
             {QStringList(), QStringList{u"--without-landlock"_qs}}) {
            const QByteArray kernel = arguments.isEmpty() ? "" : ", a kernel without Landlock";
            for (const char* format : {"png", "jpeg", "webp", "tiff", "ico", "icns", "wbmp", "bmp",
                                       "ppm", "xpm", "xbm"}) {
                QVERIFY2(QImageWriter::supportedImageFormats().contains(format), format);
                QTest::newRow(format + kernel)
                    << written(format) << QSize(16, 16) << arguments << QByteArray();
            }
            QTest::newRow("gif" + kernel) << gif() << QSize(1, 1) << arguments << QByteArray();
            QTest::newRow("tga" + kernel)
                << tga(picture) << QSize(16, 16) << arguments << QByteArray();
            QTest::newRow("mng" + kernel)
                << mng(picture) << QSize(16, 16) << arguments << QByteArray();
            QTest::newRow("svg with text" + kernel)
                << text("W") << QSize(40, 30) << arguments << text("I");
        }
        // Where the kernel has Landlock, a font other than the default one is read behind the
        // walls (without it, the default font stands in for every other).
        QTest::newRow("svg with text in another font")
            << text("W") << QSize(40, 30) << QStringList() << text("W", "sans-serif");
    }
    void everyFormatIsReadBehindTheWalls() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QStringList, decoderArguments);
        QFETCH(QByteArray, otherText);
        DecoderChannel::Options walled = options(Patience::processMs);
        walled.arguments += decoderArguments;
        PictureDecoder decoder(walled);
        // Decoded in the answers' lane: only a decoder that stood behind its walls decodes there.
        const std::optional<QImage> image = decoded(decoder, requestOf(bytes));
        QVERIFY2(image.has_value(), noAnswer);
        QVERIFY2(decoder.channel(Lane::remote).refusal().isEmpty(),
                 qPrintable(decoder.channel(Lane::remote).refusal()));
        QCOMPARE(image->size(), size);
        QCOMPARE(statusField(decoder.channel(Lane::remote).processId(), "Seccomp"),
                 QByteArray("2"));
        if (otherText.isEmpty())
            return;
        const std::optional<QImage> other = decoded(decoder, requestOf(otherText));
        QVERIFY2(other.has_value(), noAnswer);
        QCOMPARE(other->size(), size);
        QVERIFY2(*image != *other, "drawn alike: the font was not loaded");
    }

    // A decoder's start (seconds on a loaded machine, for a cold one) never eats into a
    // picture's deadline: that counts from the moment the decoder is ready for the picture. Held
    // at its start well past the picture's deadline, the decoder is neither ended nor given up.
    void theDeadlineCountsFromTheDecodersStart() {
        QTemporaryDir folder;
        const QString pipe = folder.filePath(QStringLiteral("start"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        DecoderChannel::Options held = options(Patience::processMs);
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
        const PidFd process(decoder.channel(Lane::remote).processId());
        QVERIFY2(process.isValid(), "the decoder did not start");
        // Well past the picture's deadline, the decoder has not started yet.
        QTRY_VERIFY(clock.elapsed() > 5 * request.deadlineMs);
        QVERIFY2(!result.has_value(), "the picture ended while its decoder was starting");
        QVERIFY2(!process.hasExited(), "the starting decoder was ended");
        // Opened once the decoder waits at the other end (never blocking: a decoder that was
        // ended has no end open).
        int start = -1;
        QTRY_VERIFY2((start = ::open(QFile::encodeName(pipe).constData(),
                                     O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                     "the decoder never waited to start");
        QCOMPARE(::write(start, "go", 2), 2);
        ::close(start);
        // Its answer comes (decoded, unless a loaded machine took longer than the picture's
        // deadline once the decoder was ready).
        QTRY_VERIFY2(result.has_value(), noAnswer);
        if (!result->isNull())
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
        QVERIFY2(image.has_value(), noAnswer);
        const auto leftOut = [&log] {
            for (const QString& line : log.lines()) {
                if (line.contains(u"more lines of the picture decoder's left out"_qs))
                    return line;
            }
            return QString();
        };
        QTRY_VERIFY2(!leftOut().isEmpty(), "no line said how many lines were left out");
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
        // Each decoder held by its descriptor while it runs: once it has gone, its process id
        // may name another program's process (another decoder's, say).
        std::vector<PidFd> decoders;
        for (int picture = 0; picture < 3; ++picture) {
            QObject context;
            std::optional<QImage> result;
            decoder.decode(lane, requestOf(HostilePictures::png({8, 8}, Qt::red)), &context,
                           [&result](const QImage& image) { result = image; });
            const qint64 pid = decoder.channel(lane).processId();
            QVERIFY(pid != 0);
            if (decoders.empty() || decoders.back().pid() != pid) {
                decoders.emplace_back(pid);
                QVERIFY2(decoders.back().isValid(), "the decoder was gone before it decoded");
            }
            QTRY_VERIFY2_WITH_TIMEOUT(result.has_value(), noAnswer, Patience::processMs);
            QCOMPARE(result->size(), QSize(8, 8));
            if (fresh)
                QCOMPARE(decoder.channel(lane).processId(), 0);
        }
        if (fresh) {
            QCOMPARE(decoders.size(), size_t(3));
            QTRY_VERIFY2(decoders[0].hasExited() && decoders[1].hasExited() &&
                             decoders[2].hasExited(),
                         "a fresh decoder still ran after its picture");
        } else {
            QCOMPARE(decoders.size(), size_t(1));
            QVERIFY2(!decoders[0].hasExited(), "the decoder did not stay for the next picture");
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

    // Without a runtime folder of the desktop's, the decoder still makes none of its own in the
    // shared temporary folder (where every user's decoder would share one name): the application
    // gives it a private one it made. Also where the application's own name there was taken first
    // (a link, a folder open to everyone, another user's folder): then a folder of a fresh name.
    void theDecoderMakesNoSharedRuntimeFolder_data() {
        QTest::addColumn<QString>("taken");
        QTest::newRow("the name free") << QString();
        QTest::newRow("the name taken by a link") << u"link"_qs;
        QTest::newRow("the name taken by a folder open to everyone") << u"open"_qs;
        QTest::newRow("the name taken by another user") << u"another user"_qs;
    }
    void theDecoderMakesNoSharedRuntimeFolder() {
        QFETCH(QString, taken);
        QTemporaryDir temporary;
        QTemporaryDir elsewhere;
        const QString name = temporary.filePath(QStringLiteral("tovix-%1").arg(::getuid()));
        const QByteArray path = QFile::encodeName(name);
        if (taken == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere.path(), name));
        } else if (taken == QLatin1String("open")) {
            QVERIFY(::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), 0777) == 0);
        } else if (taken == QLatin1String("another user")) {
            if (::geteuid() != 0)
                QSKIP("only root can make a folder another user's");
            constexpr uid_t nobody = 65534;
            QVERIFY(::mkdir(path.constData(), 0700) == 0 &&
                    ::chown(path.constData(), nobody, nobody) == 0);
        }
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
            tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temporary.path().toLocal8Bit());
        const LogCapture log;
        PictureDecoder decoder(options(Patience::processMs));
        QVERIFY2(decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red))).has_value(),
                 noAnswer);
        const QString given = QString::fromLocal8Bit(
            environmentOf(decoder.channel(Lane::remote).processId()).value("XDG_RUNTIME_DIR"));
        QVERIFY(!given.isEmpty());
        QVERIFY2(given.startsWith(temporary.path() + u"/tovix-"_qs), qPrintable(given));
        if (!taken.isEmpty())
            QVERIFY2(!given.startsWith(name + u'/'), qPrintable(given));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(given).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 0777, 0700U);
        // Qt took it: it says nothing of its runtime folder.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(u"QStandardPaths"_qs), qPrintable(line));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    // Started on first use, ended after a while without work, started again for the next picture.
    void theDecoderComesAndGoesWithTheWork() {
        DecoderChannel::Options idle = options(Patience::processMs);
        idle.idleMs = 200;
        PictureDecoder decoder(idle);
        QCOMPARE(decoder.channel(Lane::remote).processId(), 0);
        QVERIFY2(decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red))).has_value(),
                 noAnswer);
        const PidFd first(decoder.channel(Lane::remote).processId());
        QVERIFY2(first.isValid() && !first.hasExited(), "the decoder was gone before it idled");
        QTRY_COMPARE(decoder.channel(Lane::remote).processId(), 0);
        QTRY_VERIFY2(first.hasExited(), "the idle decoder was not ended");
        const std::optional<QImage> again =
            decoded(decoder, requestOf(HostilePictures::png({8, 8}, Qt::red)));
        QVERIFY2(again.has_value(), noAnswer);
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
        const PidFd process(decoder->channel(Lane::remote).processId());
        QVERIFY2(process.isValid() && !process.hasExited(), "the decoder did not start");
        if (destroyed)
            decoder.reset();
        else
            decoder->stop();
        QTRY_VERIFY2(process.hasExited(), "the stopped decoder still runs");
        // Whatever was queued for the picture has been delivered by now.
        QCoreApplication::processEvents();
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
        QVERIFY2(users.has_value(), noAnswer);
        QCOMPARE(users->size(), QSize(40, 20));
        QVERIFY(!slowEnded);
        decoder.stop();
    }
};

QTEST_GUILESS_MAIN(PictureDecoderTest)
#include "PictureDecoderTest.moc"
