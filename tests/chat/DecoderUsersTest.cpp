// The users of the picture decoder (answer images, attached files, pasted pictures) through the
// real decoder process: a picture that never finishes, or a file that is never read to its end,
// costs itself only. The application's pool (which quitting waits for) stays free, the event loop
// runs, and the user's own pictures never wait behind an answer's.

#include "chat/AttachmentReader.h"
#include "chat/PastedPictures.h"
#include "platform/imaging/PictureDecoder.h"
#include "rendering/DownloadableImageView.h"
#include "rendering/ImagePeer.h"
#include "rendering/RemoteImageLoader.h"

#include "PictureHostProcess.h"
#include "account/LogCapture.h"
#include "support/HostilePictures.h"
#include "support/LoopWatch.h"
#include "support/ProcessMemory.h"

#include <QBuffer>
#include <QLabel>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

namespace {
using Lane = PictureDecoder::Lane;

// The decoder's deadline in these tests.
constexpr int deadlineMs = 1500;

void setDeadline(int milliseconds) {
    DecoderChannel::Options options = PictureDecoder::defaultOptions();
    options.deadlineMs = milliseconds;
    PictureDecoder::shared().setOptions(options);
}
} // namespace

class DecoderUsersTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    std::unique_ptr<ImagePeer> m_host;
    std::unique_ptr<RemoteImageLoader> m_loader;

    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return file.fileName();
    }

private slots:
    void initTestCase() {
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_host = std::make_unique<ImagePeer>();
        QVERIFY(m_host->isListening());
        m_loader = std::make_unique<RemoteImageLoader>(QString());
        m_loader->allowedLocalEndpoints = {{QHostAddress(QHostAddress::LocalHost), m_host->port()}};
        setDeadline(deadlineMs);
    }

    // Each user meets a picture that draws for minutes (or a file whose reading does not end
    // while the test holds it): the work goes on away from the application's pool and its event
    // loop, and ends in a picture not loaded by the deadline (an attachment with its type's icon,
    // a paste without a picture). The same user's next picture is decoded as usual.
    void aPictureThatNeverEndsCostsOnlyItself_data() {
        QTest::addColumn<QString>("user");
        QTest::newRow("answer image") << "answer";
        QTest::newRow("attached file") << "file";
        QTest::newRow("pasted picture") << "paste";
        QTest::newRow("attached file whose reading does not end") << "reading";
    }
    void aPictureThatNeverEndsCostsOnlyItself() {
        QFETCH(QString, user);
        const QByteArray slow = HostilePictures::longDrawingSvg();
        const QByteArray good = HostilePictures::png({30, 20}, Qt::green);
        const auto held = std::make_shared<QSemaphore>();
        const auto reading = std::make_shared<std::atomic_bool>(false);
        const auto letGo = qScopeGuard([held] { held->release(100); });
        // Holds the first file read in the row that asks for it.
        const auto seam =
            AttachmentReader::onFileOpened.scoped([user, held, reading](const QString&) {
                if (user == QLatin1String("reading") && !reading->exchange(true))
                    held->acquire();
            });

        // Starts `bytes` on its way through this user; the result, once it comes, in `image` or
        // `attachments`.
        QObject context;
        std::optional<QImage> image;
        std::optional<QList<ChatAttachment>> attachments;
        QString path;
        const auto start = [&](const QByteArray& bytes, const QString& name) {
            image.reset();
            attachments.reset();
            path = write(name, bytes);
            const QString type =
                name.endsWith(QLatin1String(".svg")) ? u"image/svg+xml"_qs : u"image/png"_qs;
            const auto attached = [&](const QList<ChatAttachment>& list) { attachments = list; };
            if (user == QLatin1String("answer")) {
                m_loader->load(m_host->serve(name, type.toLatin1(), bytes), &context,
                               [&](const QImage& loaded) { image = loaded; });
            } else if (user == QLatin1String("paste")) {
                QMimeData data;
                data.setData(type, bytes);
                AttachmentReader::fromMimeData(&data, &context, attached);
            } else {
                AttachmentReader::loadFiles({path}, &context, attached);
            }
        };
        const Lane lane = user == QLatin1String("answer") ? Lane::remote : Lane::user;
        // Only a picture that never ends meets the deadline; the others get all the time a
        // loaded machine needs to start a decoder and decode them.
        setDeadline(user == QLatin1String("reading") ? Patience::processMs : deadlineMs);
        const auto restore = qScopeGuard([] { setDeadline(deadlineMs); });

        if (user == QLatin1String("reading"))
            start(good, QStringLiteral("held.png"));
        else
            start(slow, QStringLiteral("slow-%1.svg").arg(user));
        if (user == QLatin1String("reading"))
            QTRY_VERIFY(reading->load());
        else
            QTRY_VERIFY(PictureDecoder::shared().channel(lane).processId() != 0);
        LoopWatch loop;
        const bool poolFree = QThreadPool::globalInstance()->waitForDone(0);
        QTRY_VERIFY(loop.ticks() > 2);
        held->release();
        QTRY_VERIFY_WITH_TIMEOUT(image || attachments, 60000);
        QVERIFY(poolFree);
        if (user == QLatin1String("answer")) {
            QVERIFY(image->isNull());
        } else if (user == QLatin1String("paste")) {
            QVERIFY(attachments->isEmpty());
        } else {
            QCOMPARE(attachments->size(), 1);
            // Read in the end, the file has its thumbnail; drawn for too long, its type's icon.
            if (user == QLatin1String("reading"))
                QCOMPARE(attachments->first().thumbnail.size(), QSize(30, 20));
            else
                QCOMPARE(attachments->first().thumbnail,
                         AttachmentReader::fromFile(path, u"image/svg+xml"_qs, {}).thumbnail);
        }

        setDeadline(Patience::processMs);
        start(good, QStringLiteral("next-%1.png").arg(user));
        QTRY_VERIFY_WITH_TIMEOUT(image || attachments, 60000);
        if (user == QLatin1String("answer")) {
            QCOMPARE(image->size(), QSize(30, 20));
        } else {
            QCOMPARE(attachments->size(), 1);
            QCOMPARE(attachments->first().thumbnail.size(), QSize(30, 20));
        }
    }

    // An answer of forty large pictures that each hold the decoder until its deadline: what waits
    // for the decoder is bounded (the pictures beyond wait without their bytes, fetched once there
    // is room), so the application's memory stays small all along, and every picture ends.
    void manySlowLargeAnswerPicturesHoldLittleMemory() {
        setDeadline(1000);
        const auto restore = qScopeGuard([] { setDeadline(deadlineMs); });
        QTemporaryDir served;
        QFile large(served.filePath(QStringLiteral("slow.svg")));
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.write(HostilePictures::longDrawingLargeSvg(20 << 20)) > 0);
        large.close();
        constexpr int pictures = 40;
        for (int i = 0; i < pictures; ++i)
            QVERIFY(QFile::link(large.fileName(), served.filePath(u"slow-%1.svg"_qs.arg(i))));
        PictureHostProcess host(served.path());
        QVERIFY(host.isRunning());
        RemoteImageLoader loader{QString()};
        loader.allowedLocalEndpoints = {{QHostAddress(QHostAddress::LocalHost), host.port()}};

        const bool measured = ProcessMemory::resetPeak();
        const qint64 beforeKb = ProcessMemory::statusKb("VmRSS");
        QObject answer;
        int ended = 0;
        int loaded = 0;
        for (int i = 0; i < pictures; ++i)
            loader.load(host.url(u"slow-%1.svg"_qs.arg(i)), &answer,
                        [&ended, &loaded](const QImage& image) {
                            ++ended;
                            loaded += image.isNull() ? 0 : 1;
                        });
        QTRY_COMPARE_WITH_TIMEOUT(ended, pictures, 600000);
        QCOMPARE(loaded, 0);
        const qint64 peakKb = ProcessMemory::statusKb("VmHWM");
        qInfo() << "peak memory with" << pictures << "slow 20 MB pictures:" << peakKb / 1024
                << "MB, from" << beforeKb / 1024 << "MB before";
        if (measured)
            QVERIFY2(peakKb < 300 * 1024, qPrintable(u"peak %1 MB"_qs.arg(peakKb / 1024)));
    }

    // Reads that never end (a file on a dead network mount), more of them than there are reading
    // threads: each is given up at its deadline and said so, and a file attached afterwards is
    // read as usual. The stalled reads never use up the readers.
    void stalledReadsAreGivenUpAndUseUpNoReader() {
        const int before = AttachmentReader::readDeadlineMs;
        AttachmentReader::readDeadlineMs = 300;
        const auto held = std::make_shared<QSemaphore>();
        const auto restore = qScopeGuard([held, before] {
            held->release(1000);
            AttachmentReader::readDeadlineMs = before;
        });
        const auto seam = AttachmentReader::onFileOpened.scoped([held](const QString& path) {
            if (path.contains(QLatin1String("stalled-")))
                held->acquire();
        });
        const LogCapture log;
        QObject chat;
        const int stalled = QThread::idealThreadCount() + 2;
        int givenUp = 0;
        for (int i = 0; i < stalled; ++i) {
            const QString path =
                write(u"stalled-%1.png"_qs.arg(i), HostilePictures::png({8, 8}, Qt::red));
            AttachmentReader::loadFiles({path}, &chat,
                                        [&givenUp](const QList<ChatAttachment>& attachments) {
                                            givenUp += attachments.isEmpty() ? 1 : 0;
                                        });
        }
        QTRY_COMPARE_WITH_TIMEOUT(givenUp, stalled, 60000);
        for (int i = 0; i < stalled; ++i)
            QVERIFY(log.contains(u"📎 Could not be read, not attached: stalled-%1.png"_qs.arg(i)));

        std::optional<QList<ChatAttachment>> attachments;
        AttachmentReader::loadFiles(
            {write(QStringLiteral("read-after.png"), HostilePictures::png({30, 20}, Qt::green))},
            &chat, [&](const QList<ChatAttachment>& list) { attachments = list; });
        QTRY_VERIFY_WITH_TIMEOUT(attachments.has_value(), 60000);
        QCOMPARE(attachments->size(), 1);
        QCOMPARE(attachments->first().thumbnail.size(), QSize(30, 20));
    }

    // Pasting a large picture (a 4K photograph's worth of noise) never freezes the window: the
    // picture is encoded and written off the interface thread, and the chip comes once it is
    // ready. How long the interface thread went without a turn is reported.
    void pastingALargePictureKeepsTheWindowResponsive() {
        // Decoding it may take seconds on a loaded machine.
        setDeadline(600000);
        const auto restore = qScopeGuard([] { setDeadline(deadlineMs); });
        QImage noise(3840, 2160, QImage::Format_RGB32);
        QRandomGenerator random(41);
        for (int y = 0; y < noise.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        // Stored, not compressed: made at once here; the paste compresses it.
        QVERIFY(noise.save(&buffer, "PNG", 100));
        QMimeData data;
        data.setData(QStringLiteral("image/png"), bytes);

        std::atomic<QThread*> encodedOn{nullptr};
        const auto seam = AttachmentReader::onEncodingPaste.scoped(
            [&encodedOn] { encodedOn = QThread::currentThread(); });
        QObject chat;
        std::optional<QList<ChatAttachment>> pasted;
        LoopWatch heartbeat;
        AttachmentReader::fromMimeData(&data, &chat,
                                       [&](const QList<ChatAttachment>& list) { pasted = list; });
        QTRY_VERIFY_WITH_TIMEOUT(pasted.has_value(), 300000);
        qInfo() << "pasting a 4K picture took" << heartbeat.elapsed()
                << "ms; the interface thread's longest gap:" << heartbeat.longestGap() << "ms";
        QVERIFY(encodedOn.load() != nullptr);
        QVERIFY(encodedOn.load() != QThread::currentThread());
        QCOMPARE(pasted->size(), 1);
        QVERIFY(pasted->first().isOwnFile);
        QCOMPARE(QImage(pasted->first().fileRequest.path).size(), noise.size());
        PastedPictures::remove(pasted->first());
    }

    // Answer images that draw for minutes, more than there are threads, hold up neither a file the
    // user attaches meanwhile nor an icon (a server's, a sign-in button's), which has a decoder of
    // its own.
    void aSlowAnswerPictureDelaysNoOtherPicture_data() {
        QTest::addColumn<bool>("icon");
        QTest::newRow("an attached file") << false;
        QTest::newRow("an icon") << true;
    }
    void aSlowAnswerPictureDelaysNoOtherPicture() {
        QFETCH(bool, icon);
        setDeadline(600000);
        const auto restore = qScopeGuard([] {
            PictureDecoder::shared().stop();
            setDeadline(deadlineMs);
        });
        QObject answers;
        int answered = 0;
        for (int i = 0; i < QThread::idealThreadCount() + 2; ++i)
            m_loader->load(m_host->serve(QStringLiteral("drawn-for-minutes-%1.svg").arg(i),
                                         "image/svg+xml", HostilePictures::longDrawingSvg()),
                           &answers, [&answered](const QImage&) { ++answered; });
        QTRY_VERIFY(PictureDecoder::shared().channel(Lane::remote).processId() != 0);

        QObject context;
        std::optional<QImage> picture;
        if (icon) {
            m_loader->load(
                m_host->url(u"/logo.svg"_qs), &context,
                [&picture](const QImage& image) { picture = image; }, QSize(30, 10), Lane::icons);
        } else {
            AttachmentReader::loadFiles(
                {write(QStringLiteral("chart.png"), HostilePictures::png({30, 20}, Qt::red))},
                &context, [&picture](const QList<ChatAttachment>& list) {
                    picture = list.size() == 1 ? list.first().thumbnail : QImage();
                });
        }
        QTRY_VERIFY_WITH_TIMEOUT(picture.has_value(), 60000);
        QCOMPARE(picture->size(), icon ? QSize(30, 10) : QSize(30, 20));
        QCOMPARE(answered, 0);
    }

    // Where the system lets the decoder raise no walls of its own (here, an outer sandbox that
    // refuses nested filters), an answer image is not decoded: its place says why in words, and
    // so does the log, once. A picture the user pastes is still decoded.
    void withoutWallsAnAnswerImageSaysWhyItIsNotLoaded() {
        DecoderChannel::Options unwalled = PictureDecoder::defaultOptions();
        unwalled.deadlineMs = Patience::processMs;
        unwalled.arguments += {u"--refuse-filters"_qs, QString::number(EPERM)};
        PictureDecoder::shared().setOptions(unwalled);
        const auto restore = qScopeGuard([] {
            PictureDecoder::shared().stop();
            setDeadline(deadlineMs);
        });
        const LogCapture log;
        DownloadableImageView view(m_host->url(u"/img/answer.png"_qs), nullptr, m_loader.get());
        QTRY_COMPARE(view.state(), DownloadableImageView::State::Failed);
        const QString why = RemoteImageLoader::refusal();
        QVERIFY(!why.isEmpty());
        QCOMPARE(view.placeholderLabel()->text(), u"Image not loaded: "_qs + why);
        QVERIFY(view.placeholderLabel()->isVisibleTo(&view));

        QObject chat;
        std::optional<QList<ChatAttachment>> pasted;
        QMimeData data;
        data.setData(QStringLiteral("image/png"), HostilePictures::png({30, 20}, Qt::green));
        AttachmentReader::fromMimeData(
            &data, &chat, [&pasted](const QList<ChatAttachment>& list) { pasted = list; });
        QTRY_VERIFY2(pasted.has_value(), "the paste never ended");
        QCOMPARE(pasted->size(), 1);
        QCOMPARE(pasted->first().thumbnail.size(), QSize(30, 20));
        PastedPictures::remove(pasted->first());
        const QStringList lines = log.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                               [&why](const QString& line) { return line.contains(why); }),
                 1);
    }
};

QTEST_MAIN(DecoderUsersTest)
#include "DecoderUsersTest.moc"
