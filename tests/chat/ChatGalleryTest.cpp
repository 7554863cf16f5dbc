#include <QTest>
class ChatGalleryTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(ChatGalleryTest)
#include "ChatGalleryTest.moc"
