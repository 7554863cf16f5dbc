// The picture decoder through its real process (the test decoder, tests/peers/picture_decoder):
// hostile pictures cost themselves only, within the decoder's limits and deadline, and the
// process comes and goes as the application needs it.

#include "platform/imaging/PictureDecoder.h"

#include "support/HostilePictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Lane = PictureDecoder::Lane;

// A field of /proc/self/status, in kB.
qint64 statusKb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak of this process's resident memory afresh; false where the system cannot.
bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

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
        const bool measured = resetPeakMemory();
        const qint64 before = statusKb("VmRSS");

        const std::optional<QImage> image = decoded(decoder, requestOf(bytes, type));
        QVERIFY2(image.has_value(), "the picture never ended");
        QVERIFY(image->isNull());
        if (measured) {
            const qint64 grown = statusKb("VmHWM") - before;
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

        const QString own = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
        const QString its = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(pid));
        if (networkNamespacesAllowed())
            QVERIFY2(its != own, qPrintable(its));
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
