#include "settings/library/MemoryRowView.h"
#include "settings/library/TextCase.h"
#include "theme/Theme.h"

#include <QTimeZone>
#include <QtTest>

class LibraryTextTest : public QObject {
    Q_OBJECT
private slots:
    void capitalizesEachWord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one word") << "general"
                                  << "General";
        QTest::newRow("two words") << "google calendar"
                                   << "Google Calendar";
        QTest::newRow("capitals inside a word are lost") << "GitHub"
                                                         << "Github";
        QTest::newRow("all capitals") << "FACT"
                                      << "Fact";
        QTest::newRow("white space kept") << " two  words\tand\nmore"
                                          << " Two  Words\tAnd\nMore";
        QTest::newRow("punctuation is inside a word") << "don't re-use"
                                                      << "Don't Re-use";
        QTest::newRow("accented") << "éclair"
                                  << "Éclair";
        QTest::newRow("outside the basic plane") << "𐐨ab 𐐨"
                                                 << "𐐀ab 𐐀";
        QTest::newRow("empty") << ""
                               << "";
    }
    void capitalizesEachWord() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextCase::capitalized(text), expected);
    }

    void relativeDates_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        const QDateTime now(QDate(2024, 3, 15), QTime(12, 0), QTimeZone::utc());
        QTest::newRow("now") << now << "in 0 sec.";
        QTest::newRow("seconds") << now.addSecs(-30) << "30 sec. ago";
        QTest::newRow("minutes") << now.addSecs(-5 * 60) << "5 min. ago";
        QTest::newRow("just under an hour") << now.addSecs(-3599) << "59 min. ago";
        QTest::newRow("hours") << now.addSecs(-2 * 3600 - 59) << "2 hr. ago";
        QTest::newRow("one day") << now.addDays(-1) << "1 day ago";
        QTest::newRow("days") << now.addDays(-3).addSecs(-600) << "3 days ago";
        QTest::newRow("a week") << now.addDays(-8) << "1 wk. ago";
        QTest::newRow("four weeks in February") << now.addDays(-28) << "4 wk. ago";
        QTest::newRow("a calendar month") << now.addMonths(-1) << "1 mo. ago";
        QTest::newRow("months") << now.addMonths(-11).addDays(-20) << "11 mo. ago";
        QTest::newRow("a year") << now.addYears(-1) << "1 yr. ago";
        QTest::newRow("1970") << QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc())
                              << "54 yr. ago";
        QTest::newRow("in minutes") << now.addSecs(10 * 60) << "in 10 min.";
        QTest::newRow("in one day") << now.addDays(1) << "in 1 day";
        QTest::newRow("in days") << now.addDays(2) << "in 2 days";
        QTest::newRow("in years") << now.addYears(3) << "in 3 yr.";
    }
    void relativeDates() {
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2024, 3, 15), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(MemoryRowView::relativeDateString(date.toMSecsSinceEpoch(), now), expected);
    }

    // The dot's colour: categories compare whole, without regard to case.
    void categoryColours_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("color");
        using S = Theme::Signal;
        QTest::newRow("preference") << "preference" << int(S::blue);
        QTest::newRow("fact") << "fact" << int(S::green);
        QTest::newRow("fact, mixed case") << "FaCt" << int(S::green);
        QTest::newRow("context") << "Context" << int(S::orange);
        QTest::newRow("instruction") << "INSTRUCTION" << int(S::purple);
        QTest::newRow("general") << "general" << int(S::gray);
        QTest::newRow("unlisted") << "hobby" << int(S::gray);
        QTest::newRow("longer word") << "facts" << int(S::gray);
        QTest::newRow("empty") << "" << int(S::gray);
    }
    void categoryColours() {
        QFETCH(QString, category);
        QFETCH(int, color);
        QCOMPARE(int(MemoryRowView::categoryColor(category)), color);
    }
};

QTEST_GUILESS_MAIN(LibraryTextTest)
#include "LibraryTextTest.moc"
