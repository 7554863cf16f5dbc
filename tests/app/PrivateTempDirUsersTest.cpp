#include "app/PrivateFolderNotice.h"
#include "chat/PastedPictures.h"
#include "platform/imaging/DecoderEnvironment.h"
#include "platform/linux/PrivateTempDir.h"
#include "platform/linux/SingleInstance.h"
#include "rendering/DraggableImageView.h"

#include "account/LogCapture.h"
#include "support/Gallery.h"
#include "support/SharedTemporaryFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
QImage picture() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

// The folder that holds `path` (a file or a folder) directly under the private folder: the
// private folder a user of it took.
QString privateFolderOf(const QString& path, int depth) {
    QString folder = path;
    for (int i = 0; i < depth; ++i)
        folder = QFileInfo(folder).absolutePath();
    return folder;
}
} // namespace

// Everything that keeps temporary files (a pasted picture, a dragged one, the single-instance
// socket, the picture decoder's runtime folder; screenshots in AppCoordinatorTest) takes the same
// private folder: where another user made the usual one first, one fallback of this user's for
// all. Where none can be had at all, each says so in the log and on screen.
class PrivateTempDirUsersTest : public QObject {
    Q_OBJECT

private slots:
    void everyUserTakesTheSameFallback() {
        if (!SharedTemporaryFolder::canPlantAnotherUsers())
            QSKIP("making a folder of another user needs root");
        LogCapture log;
        SharedTemporaryFolder tmp(SharedTemporaryFolder::Usual::anotherUsers);
        QVERIFY(tmp.isMade());
        const QString fallback = PrivateTempDir::path(QString());
        QVERIFY(!fallback.isEmpty());
        QCOMPARE(QFileInfo(fallback).absolutePath(), tmp.path());
        QVERIFY2(
            QFileInfo(fallback).fileName().startsWith(QStringLiteral("tovix-%1-").arg(::getuid())),
            qPrintable(fallback));
        QVERIFY(log.anyStartsWith(
            QStringLiteral("⚠️ ") + tmp.usualFolder() +
            QStringLiteral(" belongs to another user: temporary files go to ") + fallback));

        const std::optional<ChatAttachment> pasted = PastedPictures::write(picture());
        QVERIFY(pasted);
        QCOMPARE(privateFolderOf(pasted->fileRequest.path, 2), fallback);
        PastedPictures::remove(*pasted);

        DraggableImageView view;
        view.setImage(picture());
        const QString dragged = view.dragFile();
        QVERIFY(!dragged.isEmpty());
        QCOMPARE(privateFolderOf(dragged, 3), fallback);

        SingleInstance instance(QStringLiteral("users-test"));
        QCOMPARE(instance.start({}), SingleInstance::Role::Primary);
        QCOMPARE(privateFolderOf(instance.socketPath(), 1), fallback);
        QVERIFY(QFileInfo::exists(instance.socketPath()));

        QCOMPARE(privateFolderOf(DecoderEnvironment::runtimeFolder(), 1), fallback);
        // The usual folder's owner finds nothing of ours in it.
        QVERIFY(QDir(tmp.usualFolder()).isEmpty());
    }

    // Where the usual folder is ours, it is the one everybody takes.
    void theUsualFolderServesWhenItIsOurs() {
        SharedTemporaryFolder tmp(SharedTemporaryFolder::Usual::free);
        QVERIFY(tmp.isMade());
        const QString usual = tmp.usualFolder();
        QCOMPARE(PrivateTempDir::path(QString()), usual);
        const std::optional<ChatAttachment> pasted = PastedPictures::write(picture());
        QVERIFY(pasted);
        QCOMPARE(privateFolderOf(pasted->fileRequest.path, 2), usual);
        PastedPictures::remove(*pasted);
        QCOMPARE(privateFolderOf(DecoderEnvironment::runtimeFolder(), 1), usual);
    }

    // No private folder at all (the temporary folder takes no folder): each user says what it
    // could not do, in the log and in the notice on screen.
    void withoutAnyPrivateFolderEachUserSaysSo_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("what");
        QTest::newRow("paste") << "paste"
                               << "The pasted picture was not attached";
        QTest::newRow("drag") << "drag"
                              << "The picture cannot be dragged";
        QTest::newRow("socket") << "socket"
                                << "Links to Tovix opened from now on start a second Tovix";
    }
    void withoutAnyPrivateFolderEachUserSaysSo() {
        QFETCH(QString, user);
        QFETCH(QString, what);
        // Its file is made in the real temporary folder.
        LogCapture log;
        SharedTemporaryFolder tmp(SharedTemporaryFolder::Usual::nothingCanBeMade);
        QVERIFY(tmp.isMade());
        PrivateFolderNotice notice;

        if (user == QLatin1String("paste")) {
            QVERIFY(!PastedPictures::write(picture()));
        } else if (user == QLatin1String("drag")) {
            DraggableImageView view;
            view.setImage(picture());
            QVERIFY(!view.makeDragData());
        } else {
            SingleInstance instance(QStringLiteral("users-test"));
            QCOMPARE(instance.start({}), SingleInstance::Role::Failed);
        }
        QVERIFY2(log.anyStartsWith(QStringLiteral("❌ ") + what +
                                   QStringLiteral(": no private folder (")),
                 qPrintable(log.lines().join('\n')));
        QTRY_VERIFY(notice.box() && notice.box()->isVisible());
        QVERIFY2(notice.box()->text().startsWith(what + QStringLiteral(": Tovix has no folder")),
                 qPrintable(notice.box()->text()));
        QVERIFY(notice.box()->text().contains(tmp.path()));
        if (user == QLatin1String("paste")) {
            for (const Gallery::Appearance appearance : Gallery::appearances()) {
                Gallery::apply(appearance);
                GALLERY_SAVE(notice.box(), "app/no-private-folder", appearance);
            }
        }
    }
};

QTEST_MAIN(PrivateTempDirUsersTest)
#include "PrivateTempDirUsersTest.moc"
