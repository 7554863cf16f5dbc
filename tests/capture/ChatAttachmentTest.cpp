#include "models/ChatAttachment.h"

#include "chat/AttachmentReader.h"
#include "chat/PastedPictures.h"

#include "account/LogCapture.h"
#include "support/HostilePictures.h"
#include "support/PipeReleaser.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The header of a BMP picture of the given size, without its pixels.
QByteArray bmpHeader(qint32 width, qint32 height) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    out << quint32(54 + 3 * width * height) << quint32(0) << quint32(54);
    out << quint32(40) << width << height << quint16(1) << quint16(24) << quint32(0) << quint32(0)
        << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    return bytes;
}
} // namespace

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

    QString picture(const QString& name, QSize size, const char* format = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = m_files.filePath(name);
        return image.save(path, format) ? path : QString();
    }

    // The attachments of a copy, once its files are read and its pictures decoded.
    static QList<ChatAttachment> attachmentsOf(const QMimeData* data) {
        QObject context;
        std::optional<QList<ChatAttachment>> result;
        AttachmentReader::fromMimeData(
            data, &context,
            [&](const QList<ChatAttachment>& attachments) { result = attachments; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, Patience::processMs))
            qWarning("the copy's attachments did not come");
        return result.value_or(QList<ChatAttachment>{});
    }

    // The attachments of files, as loadFiles() gives them.
    static QList<ChatAttachment> attachmentsOf(const QStringList& paths) {
        QObject context;
        std::optional<QList<ChatAttachment>> result;
        AttachmentReader::loadFiles(paths, &context, [&](const QList<ChatAttachment>& attachments) {
            result = attachments;
        });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, Patience::processMs))
            qWarning("the files' attachments did not come");
        return result.value_or(QList<ChatAttachment>{});
    }

    // The thumbnail of a file's attachment; null when it has none of its own (its type's icon).
    static QImage thumbnailOf(const QString& path) {
        const QList<ChatAttachment> attachments = attachmentsOf(QStringList{path});
        if (attachments.size() != 1)
            return {};
        const QString type = AttachmentReader::mimeType(path);
        const QImage icon = AttachmentReader::fromFile(path, type, {}).thumbnail;
        const QImage thumbnail = attachments.first().thumbnail;
        return thumbnail == icon ? QImage() : thumbnail;
    }

private slots:
    void initTestCase() {
        // Attachments go to the private temporary folder under the runtime directory.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }

    void filesComeFirstAndInOrder() {
        const QString png = picture("shot.png", QSize(600, 300));
        const QString pdf =
            write("paper.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(png),
                      QUrl("https://example.com/remote.png")});
        data.setImageData(QImage(png));

        const QList<ChatAttachment> attachments = attachmentsOf(&data);
        QCOMPARE(attachments.size(), 2);
        QCOMPARE(attachments[0].fileRequest, (FileAttachmentRequest{pdf, "application/pdf"}));
        QCOMPARE(attachments[0].fileName, QStringLiteral("paper.pdf"));
        QCOMPARE(attachments[1].fileRequest, (FileAttachmentRequest{png, "image/png"}));
        QVERIFY(attachments[0].id != attachments[1].id);
        QVERIFY(!(attachments[0] == attachments[1]));
        // A picture's thumbnail is its picture; any other file's is its type's icon.
        for (const ChatAttachment& attachment : attachments) {
            QVERIFY(!attachment.thumbnail.isNull());
            QVERIFY(!attachment.isOwnFile);
        }
        QCOMPARE(attachments[1].thumbnail.size(), QSize(60, 30));
    }

    void anImageBecomesAPrivatePngFile() {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QMimeData data;
        data.setImageData(image);

        const QList<ChatAttachment> first = attachmentsOf(&data);
        const QList<ChatAttachment> second = attachmentsOf(&data);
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
        QVERIFY(a.isOwnFile);
        // Pasted twice within one second: two files, neither overwritten.
        QVERIFY(second[0].fileRequest.path != a.fileRequest.path);
        QVERIFY(QFileInfo::exists(a.fileRequest.path));

        PastedPictures::remove(a);
        QVERIFY(!QFileInfo::exists(a.fileRequest.path));
        QVERIFY(QFileInfo::exists(second[0].fileRequest.path));
    }

    void nothingUsable() {
        QMimeData data;
        data.setText("just text");
        QVERIFY(attachmentsOf(&data).isEmpty());
        QVERIFY(attachmentsOf(nullptr).isEmpty());
    }

    // Only regular files are attached: a pipe, a device, a folder or a missing file is refused at
    // once, by what an open that does not wait finds (a plain open of a pipe waits for a writer
    // for ever).
    void onlyRegularFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "pipe";
        QTest::newRow("device") << "device";
        QTest::newRow("folder") << "folder";
        QTest::newRow("missing") << "missing";
    }
    void onlyRegularFiles() {
        QFETCH(QString, kind);
        QString path;
        if (kind == "pipe") {
            path = m_files.filePath("pipe.png");
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == "device") {
            path = QStringLiteral("/dev/zero");
        } else if (kind == "folder") {
            path = m_files.filePath("folder.png");
            QVERIFY(QDir().mkpath(path));
        } else {
            path = m_files.filePath("gone.png");
        }
        std::optional<PipeReleaser> releaser;
        if (kind == "pipe")
            releaser.emplace(path);
        QVERIFY(AttachmentReader::readFile(path).outcome !=
                AttachmentReader::FileContent::Outcome::read);
        // Among other files, it is left out.
        const QString png = picture("beside.png", QSize(8, 8));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(png)});
        const QList<ChatAttachment> attachments = attachmentsOf(&data);
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments[0].fileRequest.path, png);
    }

    // What is not attached says why: a file that cannot be read, or something that is not a
    // regular file.
    void whatIsNotAttachedSaysWhy_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        const QString unreadable = QStringLiteral("📎 Could not be read, not attached: ");
        const QString notRegular = QStringLiteral("📎 Not a regular file, not attached: ");
        QTest::newRow("a file we may not read") << "forbidden" << unreadable;
        QTest::newRow("a missing file") << "missing" << unreadable;
        QTest::newRow("a link to itself") << "loop" << unreadable;
        QTest::newRow("a folder") << "folder" << notRegular;
        QTest::newRow("a named pipe") << "pipe" << notRegular;
    }
    void whatIsNotAttachedSaysWhy() {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        const QString path = m_files.filePath(kind + QStringLiteral("-left-out.png"));
        const QByteArray name = QFile::encodeName(path);
        std::optional<PipeReleaser> releaser;
        if (kind == "forbidden") {
            QCOMPARE(picture(kind + "-left-out.png", QSize(4, 4)), path);
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            QFile probe(path);
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("this user may read any file");
        } else if (kind == "loop") {
            QVERIFY(::symlink(name.constData(), name.constData()) == 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "pipe") {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
            releaser.emplace(path);
        }
        LogCapture log;
        QVERIFY(attachmentsOf(QStringList{path}).isEmpty());
        QVERIFY(log.contains(line + kind + QStringLiteral("-left-out.png")));
    }

    // A copy's picture is taken in PNG where it is offered, else in the first format this Qt
    // reads: a format before it that no reader here knows would bring nothing.
    void aCopysPictureInAFormatThisQtReads() {
        QImage image(80, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        QMimeData data;
        data.setData(QStringLiteral("image/x-tovix-unknown"), QByteArray("no reader knows this"));
        data.setData(QStringLiteral("image/jpeg"), HostilePictures::encoded(image, "JPEG"));

        const QList<ChatAttachment> attachments = attachmentsOf(&data);
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(QImage(attachments.first().fileRequest.path).size(), QSize(80, 40));
        PastedPictures::remove(attachments.first());
    }

    // An SVG file is drawn from what it holds: what it names on the disk (a pipe there would hold
    // the reading for good) is never opened.
    void svgFilesReachNothingOutside() {
        const QString pipe = m_files.filePath(QStringLiteral("named.pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const auto removePipe =
            qScopeGuard([pipe] { ::unlink(QFile::encodeName(pipe).constData()); });
        PipeReleaser releaser(pipe);
        const QString path = write(QStringLiteral("drawing.svg"), svgNamingPipe(pipe));

        QCOMPARE(AttachmentReader::mimeType(path), QStringLiteral("image/svg+xml"));
        const QImage thumbnail = thumbnailOf(path);
        QCOMPARE(thumbnail.size(), QSize(60, 30));
        QCOMPARE(thumbnail.pixelColor(30, 15), QColor(Qt::blue));
        QCOMPARE(releaser.readersFound(), 0);
    }

    // A copy's picture is taken from the bytes of its image format and decoded off the main
    // thread; an SVG one reaches nothing outside itself.
    void picturesOfACopyFromTheirBytes_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("color");
        QTest::newRow("png") << "image/png" << QSize(200, 100) << QColor(Qt::red);
        QTest::newRow("svg naming a pipe") << "image/svg+xml" << QSize(120, 60) << QColor(Qt::blue);
    }
    void picturesOfACopyFromTheirBytes() {
        QFETCH(QString, format);
        QFETCH(QSize, size);
        QFETCH(QColor, color);
        const QString pipe = m_files.filePath(QStringLiteral("copied.pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const auto removePipe =
            qScopeGuard([pipe] { ::unlink(QFile::encodeName(pipe).constData()); });
        PipeReleaser releaser(pipe);
        QMimeData data;
        QByteArray bytes = svgNamingPipe(pipe);
        if (format == QLatin1String("image/png")) {
            QFile png(picture("copied.png", size)); // red
            QVERIFY(png.open(QIODevice::ReadOnly));
            bytes = png.readAll();
        }
        data.setData(format, bytes);
        data.setText(QStringLiteral("beside the picture"));

        const QList<ChatAttachment> attachments = attachmentsOf(&data);
        QCOMPARE(attachments.size(), 1);
        const ChatAttachment& pasted = attachments.first();
        QVERIFY(pasted.isOwnFile);
        QCOMPARE(pasted.fileRequest.mimeType, QStringLiteral("image/png"));
        const QImage saved(pasted.fileRequest.path);
        QCOMPARE(saved.size(), size);
        QCOMPARE(saved.pixelColor(size.width() / 2, size.height() / 2), color);
        QCOMPARE(pasted.thumbnail.size(), QSize(60, 30));
        QCOMPARE(releaser.readersFound(), 0);
        PastedPictures::remove(pasted);
    }

    // The type as the desktop tells it, from the name and the content; the attachments' own table
    // only where the desktop cannot tell.
    void mimeTypes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
        QTest::addColumn<QString>("mime");
        const QByteArray zip("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
        QTest::newRow("missing file, capital extension")
            << "photo.JPG" << QByteArray() << "image/jpeg";
        QTest::newRow("missing file, unknown extension")
            << "data.zzq" << QByteArray() << "application/octet-stream";
        QTest::newRow("typed by content")
            << "notes" << QByteArray("%PDF-1.4\n") << "application/pdf";
        QTest::newRow("untyped binary")
            << "blob.zzq" << QByteArray("\x01\x02\x03\x00\xff", 5) << "application/octet-stream";
        QTest::newRow("word document")
            << "report.docx" << zip
            << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        QTest::newRow("spreadsheet")
            << "sheet.xlsx" << zip
            << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        QTest::newRow("markdown") << "notes.md" << QByteArray("# Title\n\nSome *text*.\n")
                                  << "text/markdown";
        QTest::newRow("json") << "data.json" << QByteArray("{\"a\": [1, 2]}\n")
                              << "application/json";
        QTest::newRow("csv") << "table.csv" << QByteArray("a,b\n1,2\n") << "text/csv";
        QTest::newRow("python") << "tool.py" << QByteArray("print('hello')\n") << "text/x-python";
        QTest::newRow("plain text") << "readme.txt" << QByteArray("hello\n") << "text/plain";
        QTest::newRow("png under a wrong name")
            << "picture.dat" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "image/png";
    }
    void mimeTypes() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, mime);
        const QString path = content.isEmpty() ? m_files.filePath(name) : write(name, content);
        QCOMPARE(AttachmentReader::mimeType(path), mime);
    }

    // A file's picture at thumbnail size, within limits on the file and the picture.
    void fileThumbnails_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("expected"); // empty: no picture
        QTest::newRow("wide png") << "png" << QSize(60, 30);
        QTest::newRow("small png stays") << "small" << QSize(40, 20);
        QTest::newRow("large jpeg, decoded small") << "jpeg" << QSize(60, 30);
        QTest::newRow("text") << "text" << QSize();
        QTest::newRow("file over the size limit") << "huge file" << QSize();
        QTest::newRow("picture over the pixel limit") << "huge picture" << QSize();
    }
    void fileThumbnails() {
        QFETCH(QString, kind);
        QFETCH(QSize, expected);
        QString path;
        if (kind == "png") {
            path = picture("wide.png", QSize(600, 300));
        } else if (kind == "small") {
            path = picture("small.png", QSize(40, 20));
        } else if (kind == "jpeg") {
            path = picture("photo.jpg", QSize(4000, 2000), "JPEG");
        } else if (kind == "text") {
            path = write("words.txt", "no picture here\n");
        } else if (kind == "huge file") {
            // A real picture followed by more bytes than a thumbnail is read from.
            path = picture("padded.png", QSize(20, 20));
            QFile file(path);
            QVERIFY(file.resize(AttachmentReader::maxThumbnailFileBytes + 1));
        } else {
            // Within Qt's own allocation limit, over the thumbnail's.
            path = write("huge.bmp", bmpHeader(7000, 7000));
        }
        QVERIFY(!path.isEmpty());
        const QImage thumbnail = thumbnailOf(path);
        QCOMPARE(thumbnail.isNull(), expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(thumbnail.size(), expected);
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
