#include <QtTest>
class LibraryTextTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(LibraryTextTest)
#include "LibraryTextTest.moc"
