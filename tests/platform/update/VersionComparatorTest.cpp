#include "platform/update/VersionComparator.h"

#include <QtTest>

class VersionComparatorTest : public QObject {
    Q_OBJECT
private slots:
    void ordersNumericallyPerComponent_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << 0;
        QTest::newRow("missing component is zero") << "1.2"
                                                   << "1.2.0" << 0;
        QTest::newRow("number, not text") << "1.10"
                                          << "1.9" << 1;
        QTest::newRow("major wins") << "2.0"
                                    << "1.99.99" << 1;
        QTest::newRow("longer is newer") << "1.2.1"
                                         << "1.2" << 1;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << 0;
        QTest::newRow("beyond 64 bits") << "1.99999999999999999999999"
                                        << "1.99999999999999999999998" << 1;
        QTest::newRow("suffix ignored") << "1.2b3"
                                        << "1.2" << 0;
        QTest::newRow("empty is zero") << ""
                                       << "0" << 0;
        QTest::newRow("older") << "0.9.9"
                               << "1.0" << -1;
    }
    void ordersNumericallyPerComponent() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(VersionComparator::compare(a, b), order);
        QCOMPARE(VersionComparator::compare(b, a), -order);
    }
};

QTEST_GUILESS_MAIN(VersionComparatorTest)
#include "VersionComparatorTest.moc"
