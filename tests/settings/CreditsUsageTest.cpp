#include "settings/CreditsUsage.h"

#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>

class CreditsUsageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("TZ", "UTC");
        tzset();
    }

    void creditsText_data() {
        QTest::addColumn<double>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction truncated") << 12.9 << qint64(100) << "12 / 100 credits";
        QTest::newRow("small negative") << -0.5 << qint64(100) << "0 / 100 credits";
        QTest::newRow("over the limit") << 150.0 << qint64(100) << "150 / 100 credits";
        QTest::newRow("no grouping") << 1234567.0 << qint64(2000000) << "1234567 / 2000000 credits";
        QTest::newRow("no limit") << 5.0 << qint64(0) << "5 / 0 credits";
        // Out of range for a whole number: clamped rather than converted.
        QTest::newRow("huge") << 1e300 << qint64(100) << "9223372036854775807 / 100 credits";
        QTest::newRow("huge negative")
            << -1e300 << qint64(100) << "-9223372036854775808 / 100 credits";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << qint64(100)
                                  << "9223372036854775807 / 100 credits";
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << qint64(100) << "0 / 100 credits";
        QTest::newRow("just below 2^63")
            << 9223372036854774784.0 << qint64(1) << "9223372036854775807 / 1 credits";
    }
    void creditsText() {
        QFETCH(double, used);
        QFETCH(qint64, limit);
        QFETCH(QString, text);
        QCOMPARE(CreditsUsage::creditsText(used, limit), text);
    }

    void fillFraction_data() {
        QTest::addColumn<double>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<double>("fraction");
        QTest::newRow("part") << 12.9 << qint64(100) << 0.129;
        QTest::newRow("at the warning") << 90.0 << qint64(100) << 0.9;
        QTest::newRow("over the warning") << 91.0 << qint64(100) << 0.91;
        QTest::newRow("over the limit") << 150.0 << qint64(100) << 1.0;
        QTest::newRow("no limit") << 50.0 << qint64(0) << 0.0;
        QTest::newRow("negative limit") << 50.0 << qint64(-5) << 0.0;
        QTest::newRow("negative use") << -20.0 << qint64(100) << 0.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << qint64(100) << 1.0;
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << qint64(100) << 0.0;
    }
    void fillFraction() {
        QFETCH(double, used);
        QFETCH(qint64, limit);
        QFETCH(double, fraction);
        QCOMPARE(CreditsUsage::fillFraction(used, limit), fraction);
    }

    void resetText_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("with fraction") << "2025-07-01T00:00:00.000Z"
                                       << "Jul 1, 2025";
        QTest::newRow("long fraction") << "2025-07-01T12:30:00.123456Z"
                                       << "Jul 1, 2025";
        QTest::newRow("offset") << "2025-07-01T23:30:00.000-02:00"
                                << "Jul 2, 2025";
        QTest::newRow("no fraction") << "2025-07-01T00:00:00Z"
                                     << "Jul 1, 2025";
        QTest::newRow("no fraction, offset") << "2026-12-31T23:30:00-02:00"
                                             << "Jan 1, 2027";
        QTest::newRow("empty fraction") << "2025-07-01T00:00:00.Z"
                                        << "2025-07-01T00:00:00.Z";
        QTest::newRow("date only") << "2025-07-01"
                                   << "2025-07-01";
        QTest::newRow("no zone") << "2025-07-01T00:00:00.000"
                                 << "2025-07-01T00:00:00.000";
        QTest::newRow("not a date") << "soon"
                                    << "soon";
        QTest::newRow("impossible day") << "2025-02-30T00:00:00.000Z"
                                        << "2025-02-30T00:00:00.000Z";
    }
    void resetText() {
        QFETCH(QString, date);
        QFETCH(QString, text);
        QCOMPARE(CreditsUsage::resetText(date, QLocale(QLocale::English, QLocale::UnitedStates)),
                 text);
    }

    void mediumDateFollowsTheLocale() {
        QCOMPARE(CreditsUsage::mediumDateFormat(QLocale(QLocale::English, QLocale::UnitedStates)),
                 QStringLiteral("MMM d, yyyy"));
        const QString german = CreditsUsage::mediumDateFormat(QLocale(QLocale::German));
        QVERIFY(!german.contains("dddd"));
        QVERIFY(german.contains("MMM") && !german.contains("MMMM"));
    }
};

QTEST_GUILESS_MAIN(CreditsUsageTest)
#include "CreditsUsageTest.moc"
