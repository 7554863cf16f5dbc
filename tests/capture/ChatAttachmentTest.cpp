#include "models/ChatAttachment.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class ChatAttachmentTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }

private slots:
    void initTestCase() {
        // Attachments go to the private temporary folder under the runtime directory.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }

    void filesComeFirstAndInOrder() {
        QImage picture(600, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString png = m_files.filePath("shot.png");
        QVERIFY(picture.save(png));
        const QString pdf =
            write("paper.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(png),
                       QUrl("https://example.com/remote.png")});
        data->setImageData(picture);
        QGuiApplication::clipboard()->setMimeData(data);

        const QList<ChatAttachment> attachments = ChatAttachment::fromPasteboard();
        QCOMPARE(attachments.size(), 2);
        QCOMPARE(attachments[0].fileRequest, (FileAttachmentRequest{pdf, "application/pdf"}));
        QCOMPARE(attachments[0].fileName, QStringLiteral("paper.pdf"));
        QVERIFY(!attachments[0].thumbnail.isNull());
        QCOMPARE(attachments[1].fileRequest, (FileAttachmentRequest{png, "image/png"}));
        QCOMPARE(attachments[1].thumbnail.size(), QSize(60, 30));
        QVERIFY(attachments[0].id != attachments[1].id);
        QVERIFY(!(attachments[0] == attachments[1]));
    }

    void anImageBecomesAPrivatePngFile() {
        QImage picture(40, 20, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        auto* data = new QMimeData;
        data->setImageData(picture);
        QGuiApplication::clipboard()->setMimeData(data);

        const QList<ChatAttachment> first = ChatAttachment::fromPasteboard();
        const QList<ChatAttachment> second = ChatAttachment::fromPasteboard();
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 1);
        const ChatAttachment& a = first[0];
        QVERIFY(a.fileName.startsWith("pasted-image-"));
        QVERIFY(a.fileName.endsWith(".png"));
        QVERIFY(!a.fileName.contains(':'));
        QCOMPARE(a.fileRequest.mimeType, QStringLiteral("image/png"));
        QCOMPARE(QFileInfo(a.fileRequest.path).absolutePath(),
                 m_runtime.filePath("tovix/tovix-attachments"));
        QCOMPARE(QImage(a.fileRequest.path).size(), QSize(40, 20));
        QCOMPARE(a.thumbnail.size(), QSize(40, 20));
        // Pasted twice within one second: two files, neither overwritten.
        QVERIFY(second[0].fileRequest.path != a.fileRequest.path);
        QVERIFY(QFileInfo::exists(a.fileRequest.path));
    }

    void nothingUsable() {
        auto* data = new QMimeData;
        data->setText("just text");
        QGuiApplication::clipboard()->setMimeData(data);
        QVERIFY(ChatAttachment::fromPasteboard().isEmpty());
        QVERIFY(ChatAttachment::fromMimeData(nullptr).isEmpty());
    }

    void mimeTypes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
        QTest::addColumn<QString>("mime");
        QTest::newRow("missing file, capital extension")
            << "photo.JPG" << QByteArray() << "image/jpeg";
        QTest::newRow("missing file, unknown extension")
            << "data.zzq" << QByteArray() << "application/octet-stream";
        QTest::newRow("typed by content")
            << "notes" << QByteArray("%PDF-1.4\n") << "application/pdf";
        QTest::newRow("untyped binary")
            << "blob.zzq" << QByteArray("\x01\x02\x03\x00\xff", 5) << "application/octet-stream";
    }
    void mimeTypes() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, mime);
        const QString path = content.isEmpty() ? m_files.filePath(name) : write(name, content);
        QCOMPARE(ChatAttachment::mimeType(path), mime);
    }

    void thumbnails_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wide") << QSize(600, 300) << QSize(60, 30);
        QTest::newRow("small stays") << QSize(40, 20) << QSize(40, 20);
        QTest::newRow("one point wide") << QSize(1, 500) << QSize(1, 60);
    }
    void thumbnails() {
        QFETCH(QSize, source);
        QFETCH(QSize, expected);
        QImage image(source, QImage::Format_RGB32);
        image.fill(Qt::green);
        QCOMPARE(ChatAttachment::thumbnailOf(image).size(), expected);
    }
};

QTEST_MAIN(ChatAttachmentTest)
#include "ChatAttachmentTest.moc"
