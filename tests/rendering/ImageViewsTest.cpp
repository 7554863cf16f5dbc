#include "ImagePeer.h"
#include "support/MisbehavingHttpPeer.h"

#include "rendering/DownloadableImageView.h"
#include "rendering/DraggableImageView.h"
#include "rendering/RemoteImageLoader.h"

#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "theme/ThemeTestSupport.h"

class ImageViewsTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_runtime;
    std::unique_ptr<ImagePeer> m_peer;
    std::unique_ptr<RemoteImageLoader> m_loader;

    void hover(QWidget* widget, bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(widget, &leave);
        }
    }

private slots:
    void initTestCase() {
        useTemporarySettings(m_runtime);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        m_peer = std::make_unique<ImagePeer>();
        QVERIFY(m_peer->isListening());
        // No disk cache: every load reaches the peer.
        m_loader = std::make_unique<RemoteImageLoader>(QString());
        m_loader->allowedLocalEndpoints = {{QHostAddress(QHostAddress::LocalHost), m_peer->port()}};
    }

    void downloadsAndShowsTheImage_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("png") << u"/img/cat.png"_qs << QSize(40, 20);
        QTest::newRow("svg") << u"/logo.svg"_qs << QSize(30, 10);
        QTest::newRow("huge svg drawn bounded") << u"/huge.svg"_qs << QSize(4096, 2048);
    }
    void downloadsAndShowsTheImage() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        DownloadableImageView view(m_peer->url(path), nullptr, m_loader.get());
        QCOMPARE(view.state(), DownloadableImageView::State::Loading);
        QCOMPARE(view.placeholderLabel()->text(), u"Loading image..."_qs);
        QTRY_COMPARE(view.state(), DownloadableImageView::State::Loaded);
        QCOMPARE(view.image().size(), size);
        QCOMPARE(view.imageView()->image().size(), size);
        // Not enlarged beyond its own size; never wider than the column.
        view.setBaseWidth(400);
        QCOMPARE(view.height(),
                 qRound(qMin(400, size.width()) * size.height() / double(size.width())));
        view.setBaseWidth(size.width() / 2);
        QCOMPARE(view.height(), size.height() / 2);
    }

    void failedLoadsEndInTheFailedState_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("requested");
        QTest::newRow("not found") << m_peer->url(u"/missing.png"_qs) << u"/missing.png"_qs;
        QTest::newRow("not an image") << m_peer->url(u"/text.png"_qs) << u"/text.png"_qs;
        QTest::newRow("file scheme") << QUrl(u"file:///etc/hostname"_qs) << QString();
        QTest::newRow("data scheme") << QUrl(u"data:image/png;base64,AAAA"_qs) << QString();
        QTest::newRow("ftp scheme") << QUrl(u"ftp://127.0.0.1/a.png"_qs) << QString();
        QTest::newRow("relative") << QUrl(u"img/cat.png"_qs) << QString();
    }
    void failedLoadsEndInTheFailedState() {
        QFETCH(QUrl, url);
        QFETCH(QString, requested);
        const int before = requested.isEmpty() ? 0 : m_peer->requests(requested);
        DownloadableImageView view(url, nullptr, m_loader.get());
        view.show();
        QTRY_COMPARE(view.state(), DownloadableImageView::State::Failed);
        QVERIFY(view.placeholderLabel()->text() != u"Loading image..."_qs);
        if (!requested.isEmpty())
            QCOMPARE(m_peer->requests(requested), before + 1);
        // Nothing to save: hovering shows no button.
        hover(&view, true);
        QVERIFY(view.isHovered());
        QVERIFY(!view.saveButton()->isVisible());
    }

    void hoverShowsSaveOnlyOnALoadedImage() {
        DownloadableImageView view(m_peer->url(u"/img/hover.png"_qs), nullptr, m_loader.get());
        // Not shown: the platform's own pointer events stay out of the way.
        hover(&view, true);
        QVERIFY(!view.saveButton()->isVisibleTo(&view));
        hover(&view, false);
        QTRY_COMPARE(view.state(), DownloadableImageView::State::Loaded);
        QVERIFY(!view.saveButton()->isVisibleTo(&view));
        hover(&view, true);
        QVERIFY(view.saveButton()->isVisibleTo(&view));
        QCOMPARE(view.saveButton()->text(), u"Save"_qs);
        QCOMPARE(view.saveButton()->toolTip(), u"Download Image"_qs);
        // At the image's bottom-trailing corner.
        const QRect image = view.imageView()->geometry();
        QCOMPARE(view.saveButton()->geometry().right(), image.right() - 8);
        QCOMPARE(view.saveButton()->geometry().bottom(), image.bottom() - 8);
        hover(&view, false);
        QTRY_VERIFY(!view.saveButton()->isVisibleTo(&view));
    }

    void savesAPngUnderTheProposedName_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("file name") << m_peer->url(u"/img/chart.png"_qs) << u"chart.png"_qs;
        QTest::newRow("other type") << m_peer->url(u"/img/photo.jpeg"_qs) << u"photo.png"_qs;
        QTest::newRow("no name") << QUrl() << u"image.png"_qs;
    }
    void savesAPngUnderTheProposedName() {
        QFETCH(QUrl, url);
        QFETCH(QString, proposed);
        DownloadableImageView view(url, nullptr, m_loader.get());
        QCOMPARE(view.proposedSaveName(), proposed);
        QTemporaryDir target;
        const QString path = target.filePath(proposed);
        if (url.isEmpty()) {
            QTRY_COMPARE(view.state(), DownloadableImageView::State::Failed);
            QVERIFY(!view.saveImageTo(path));
            QVERIFY(!QFile::exists(path));
            return;
        }
        QTRY_COMPARE(view.state(), DownloadableImageView::State::Loaded);
        QVERIFY(view.saveImageTo(path));
        QImage saved(path, "PNG");
        QCOMPARE(saved.size(), QSize(40, 20));
        QCOMPARE(saved.pixelColor(3, 3), QColor(Qt::red));
    }

    void dragFileIsAPngInAPrivateFolder_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("file name") << QUrl(u"https://x.test/a/cat.png"_qs) << u"cat.png"_qs;
        QTest::newRow("no file name") << QUrl(u"https://x.test/"_qs) << u"generated_image.png"_qs;
        QTest::newRow("no address") << QUrl() << u"generated_image.png"_qs;
        QTest::newRow("traversal")
            << QUrl(u"https://x.test/%2E%2E"_qs) << u"generated_image.png"_qs;
    }
    void dragFileIsAPngInAPrivateFolder() {
        QFETCH(QUrl, url);
        QFETCH(QString, name);
        DraggableImageView view;
        view.setImageUrl(url);
        QSignalSpy written(&view, &DraggableImageView::tempFileWritten);
        view.setImage(ImagePeer::image());
        QVERIFY(written.wait(Patience::eventMs));
        const QString path = view.cachedTempFile();
        QCOMPARE(QFileInfo(path).fileName(), name);
        const QString privateRoot = m_runtime.path() + u"/tovix/tovix-images/"_qs;
        QVERIFY2(path.startsWith(privateRoot), qPrintable(path));
        QCOMPARE(QImage(path, "PNG").size(), QSize(40, 20));

        std::unique_ptr<QMimeData> data(view.makeDragData());
        QVERIFY(data);
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    void imagesOfTheSameNameKeepTheirOwnFiles() {
        DraggableImageView first, second;
        first.setImageUrl(QUrl(u"https://a.test/image.png"_qs));
        second.setImageUrl(QUrl(u"https://b.test/image.png"_qs));
        QImage blue(8, 8, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        QSignalSpy firstWritten(&first, &DraggableImageView::tempFileWritten);
        QSignalSpy secondWritten(&second, &DraggableImageView::tempFileWritten);
        first.setImage(ImagePeer::image());
        second.setImage(blue);
        QVERIFY(firstWritten.count() || firstWritten.wait(Patience::eventMs));
        QVERIFY(secondWritten.count() || secondWritten.wait(Patience::eventMs));
        QVERIFY(first.cachedTempFile() != second.cachedTempFile());
        QCOMPARE(QImage(first.cachedTempFile()).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(QImage(second.cachedTempFile()).pixelColor(0, 0), QColor(Qt::blue));

        // The files go with their view.
        const QString path = first.cachedTempFile();
        {
            DraggableImageView gone;
            gone.setImage(ImagePeer::image());
            const QString goneFile = gone.dragFile();
            QVERIFY(QFile::exists(goneFile));
            QVERIFY(goneFile != path);
        }
        QVERIFY(QFile::exists(path));
    }

    void aDragBeforeThePreparationWritesItsOwnCopy() {
        DraggableImageView view;
        view.setImageUrl(QUrl(u"https://x.test/now.png"_qs));
        view.setImage(ImagePeer::image());
        const QString path = view.dragFile();
        QCOMPARE(QFileInfo(path).fileName(), u"now.png"_qs);
        QCOMPARE(QImage(path, "PNG").size(), QSize(40, 20));
    }

    void loaderCallsBackOnlyWhileItsContextLives() {
        int calls = 0;
        auto context = std::make_unique<QObject>();
        m_loader->load(m_peer->url(u"/img/ctx.png"_qs), context.get(),
                       [&calls](const QImage&) { ++calls; });
        context.reset();
        // A later load on a live context proves the loop ran past the first one's reply.
        QObject alive;
        bool done = false;
        m_loader->load(m_peer->url(u"/img/ctx2.png"_qs), &alive,
                       [&done](const QImage& image) { done = !image.isNull(); });
        QTRY_VERIFY(done);
        QCOMPARE(calls, 0);
    }

    void loaderGivesUpOnEndlessSilentAndSlowImages_data() {
        QTest::addColumn<MisbehavingHttpPeer::Mode>("mode");
        QTest::newRow("endless body") << MisbehavingHttpPeer::Mode::endless;
        QTest::newRow("huge announced length") << MisbehavingHttpPeer::Mode::hugeLength;
        QTest::newRow("silent") << MisbehavingHttpPeer::Mode::silent;
        QTest::newRow("a byte now and then") << MisbehavingHttpPeer::Mode::trickle;
    }
    void loaderGivesUpOnEndlessSilentAndSlowImages() {
        QFETCH(MisbehavingHttpPeer::Mode, mode);
        MisbehavingHttpPeer peer(mode, "image/png");
        QVERIFY(peer.isListening());
        RemoteImageLoader loader{QString()};
        loader.maxBytes = 1 << 20;
        loader.timeoutMs = 1000;
        loader.allowedLocalEndpoints = {
            {QHostAddress(QHostAddress::LocalHost), quint16(peer.url().port())}};
        QObject context;
        std::optional<QImage> result;
        loader.load(peer.url(u"/endless.png"_qs), &context,
                    [&result](const QImage& image) { result = image; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), Patience::processMs);
        QVERIFY(result->isNull());
        // The connection was dropped long before the peer's own limit; what the system buffers
        // between the two ends is all that went past the cap.
        QTRY_COMPARE(peer.openRequests(), 0);
        QVERIFY2(peer.bytesSent() < (qint64(64) << 20),
                 qPrintable(QString::number(peer.bytesSent())));
    }
};

QTEST_MAIN(ImageViewsTest)
#include "ImageViewsTest.moc"
