#include <QtTest>
class MemoryRowViewTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(MemoryRowViewTest)
#include "MemoryRowViewTest.moc"
