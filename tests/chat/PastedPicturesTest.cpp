#include "chat/PastedPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {
QImage picture(QColor color) {
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// The pictures the chat writes itself: where they go, how long they stay, and that nothing else
// is ever removed in their name.
class PastedPicturesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_runtime;
    QTemporaryDir m_users;

    QString folder() const { return m_runtime->filePath("tovix/tovix-attachments"); }

private slots:
    // Each case gets a runtime folder of its own.
    void init() {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime->path().toLocal8Bit());
    }

    void aPictureBecomesAPrivatePngFile() {
        const std::optional<ChatAttachment> pasted = PastedPictures::write(picture(Qt::blue));
        QVERIFY(pasted);
        QVERIFY(pasted->isOwnFile);
        QVERIFY(pasted->fileName.startsWith("pasted-image-"));
        QVERIFY(pasted->fileName.endsWith(".png"));
        QVERIFY(!pasted->fileName.contains(':'));
        QCOMPARE(QFileInfo(pasted->fileRequest.path).absolutePath(), folder());
        QCOMPARE(pasted->fileRequest.mimeType, QStringLiteral("image/png"));
        QCOMPARE(QImage(pasted->fileRequest.path).size(), QSize(10, 10));
        QCOMPARE(QFileInfo(pasted->fileRequest.path).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // Two within one second: two files, neither overwritten.
        const std::optional<ChatAttachment> second = PastedPictures::write(picture(Qt::red));
        QVERIFY(second);
        QVERIFY(second->fileRequest.path != pasted->fileRequest.path);
        QCOMPARE(QImage(pasted->fileRequest.path).pixelColor(5, 5), QColor(Qt::blue));
        PastedPictures::remove(*pasted);
        PastedPictures::remove(*second);
        QVERIFY(!QFileInfo::exists(pasted->fileRequest.path));
        QVERIFY(!QFileInfo::exists(second->fileRequest.path));
    }

    // A pasted picture stays while any hold on it lives; the last one to go removes it. Holding
    // it twice gives the same hold.
    void aPastedPictureGoesWithItsLastHold() {
        const std::optional<ChatAttachment> pasted = PastedPictures::write(picture(Qt::yellow));
        QVERIFY(pasted);
        PastedPictures::Hold chats = PastedPictures::hold(*pasted);
        PastedPictures::Hold requests = PastedPictures::hold(*pasted);
        QVERIFY(chats);
        QCOMPARE(chats, requests);
        chats.reset();
        QVERIFY(QFileInfo::exists(pasted->fileRequest.path));
        requests.reset();
        QVERIFY(!QFileInfo::exists(pasted->fileRequest.path));
        // Once gone, it is held no more.
        QVERIFY(!PastedPictures::hold(*pasted));
    }

    // Only a file this run wrote into its own folder is ever held or removed.
    void usersFilesAreNeverRemoved() {
        const QString own = m_users.filePath("mine.png");
        QVERIFY(picture(Qt::green).save(own));
        ChatAttachment attached{QUuid::createUuid(), QImage(),
                                FileAttachmentRequest{own, "image/png"}, "mine.png", false};
        QVERIFY(!PastedPictures::hold(attached));
        PastedPictures::remove(attached);
        QVERIFY(QFileInfo::exists(own));
        // Even one marked as written by the chat, there or in the chat's folder.
        attached.isOwnFile = true;
        QVERIFY(!PastedPictures::hold(attached));
        PastedPictures::remove(attached);
        QVERIFY(QFileInfo::exists(own));
        QVERIFY(QDir().mkpath(folder()));
        const QString copied = folder() + "/pasted-image-copied.png";
        QVERIFY(QFile::copy(own, copied));
        attached.fileRequest.path = copied;
        QVERIFY(!PastedPictures::hold(attached));
        PastedPictures::remove(attached);
        QVERIFY(QFileInfo::exists(copied));
    }

    // A hold releases the file it made, not whatever bears its name now: a picture that took the
    // freed name, or a link put in its place, stays, and so does what the link points to.
    void holdReleasesTheFileItMadeNotItsName_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("another file under the name") << false;
        QTest::newRow("a link under the name") << true;
    }
    void holdReleasesTheFileItMadeNotItsName() {
        QFETCH(bool, link);
        const std::optional<ChatAttachment> pasted = PastedPictures::write(picture(Qt::cyan));
        QVERIFY(pasted);
        PastedPictures::Hold hold = PastedPictures::hold(*pasted);
        const QString path = pasted->fileRequest.path;
        QVERIFY(QFile::remove(path));
        const QString users = m_users.filePath("users.txt");
        QVERIFY(writeFile(users, "the user's"));
        if (link)
            QVERIFY(QFile::link(users, path));
        else
            QVERIFY(writeFile(path, "a newer picture"));
        hold.reset();
        QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        QCOMPARE(contentOf(path), link ? QByteArray("the user's") : QByteArray("a newer picture"));
        QCOMPARE(contentOf(users), QByteArray("the user's"));
    }

    // At start, the pictures that an earlier run left in the folder go; nothing else in it, nothing
    // a link leads to, and nothing the running chat holds.
    void leftoversOfAnEarlierRunAreRemoved_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a picture left behind") << "picture" << true;
        QTest::newRow("a picture this run holds") << "held" << false;
        QTest::newRow("a file of another name") << "other name" << false;
        QTest::newRow("a link named as a picture") << "link" << false;
        QTest::newRow("a folder named as a picture") << "folder" << false;
        QTest::newRow("the attachments folder is a link") << "folder link" << false;
    }
    void leftoversOfAnEarlierRunAreRemoved() {
        QFETCH(QString, entry);
        QFETCH(bool, removed);
        const QString users = m_users.filePath("pasted-image-users.png");
        QVERIFY(writeFile(users, "the user's"));
        QVERIFY(QDir().mkpath(m_runtime->filePath("tovix")));
        QVERIFY(::chmod(QFile::encodeName(m_runtime->filePath("tovix")).constData(), 0700) == 0);
        QString path = folder() + "/pasted-image-2024-01-31T12-34-56Z.png";
        std::optional<ChatAttachment> held;
        PastedPictures::Hold hold;
        if (entry == "folder link") {
            QVERIFY(QFile::link(m_users.path(), folder()));
            path = folder() + "/pasted-image-users.png";
        } else {
            QVERIFY(QDir().mkpath(folder()));
            QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0700) == 0);
        }
        if (entry == "picture") {
            QVERIFY(writeFile(path, "left behind"));
        } else if (entry == "held") {
            held = PastedPictures::write(picture(Qt::magenta));
            QVERIFY(held);
            hold = PastedPictures::hold(*held);
            path = held->fileRequest.path;
        } else if (entry == "other name") {
            path = folder() + "/notes.txt";
            QVERIFY(writeFile(path, "notes"));
        } else if (entry == "link") {
            QVERIFY(QFile::link(users, path));
        } else if (entry == "folder") {
            QVERIFY(QDir().mkpath(path));
        }
        QCOMPARE(PastedPictures::removeLeftovers(), removed ? 1 : 0);
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
        QCOMPARE(contentOf(users), QByteArray("the user's"));
        hold.reset();
    }
};

QTEST_GUILESS_MAIN(PastedPicturesTest)
#include "PastedPicturesTest.moc"
