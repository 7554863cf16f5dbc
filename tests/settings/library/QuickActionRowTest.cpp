#include <QtTest>
class QuickActionRowTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(QuickActionRowTest)
#include "QuickActionRowTest.moc"
