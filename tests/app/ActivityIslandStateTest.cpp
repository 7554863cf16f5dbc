#include "app/ActivityIslandState.h"

#include <QtTest>

class ActivityIslandStateTest : public QObject {
    Q_OBJECT

    // What the island was told, in order: "show <title>|<detail>" or "hide".
    QStringList m_calls;
    ActivityIslandState m_state;

    void attach() {
        m_state.onShow = [this](const QString& title, const QString& detail) {
            m_calls.append(QStringLiteral("show ") + title + QLatin1Char('|') + detail);
        };
        m_state.onHide = [this] { m_calls.append(QStringLiteral("hide")); };
    }

private slots:
    void init() {
        m_calls.clear();
        m_state = ActivityIslandState();
        attach();
    }

    void titleFollowsTheToolName_data() {
        QTest::addColumn<std::optional<QString>>("toolName");
        QTest::addColumn<QString>("title");
        QTest::newRow("snake case")
            << std::optional<QString>("browser_navigate") << "Browser Navigate";
        QTest::newRow("web search") << std::optional<QString>("web_search") << "Web Search";
        QTest::newRow("camel case is one word") << std::optional<QString>("readFile") << "Readfile";
        QTest::newRow("capitals lowered") << std::optional<QString>("RUN_SHELL") << "Run Shell";
        QTest::newRow("no name") << std::optional<QString>() << "Tovix Agent";
        QTest::newRow("empty name") << std::optional<QString>("") << "Tovix Agent";
        QTest::newRow("doubled underscore keeps both spaces")
            << std::optional<QString>("a__b") << "A  B";
    }
    void titleFollowsTheToolName() {
        QFETCH(std::optional<QString>, toolName);
        QFETCH(QString, title);
        QCOMPARE(ActivityIslandState::title(toolName), title);
    }

    void showsWhileTheChatIsNotInFront() {
        m_state.activity("Opening page", QStringLiteral("browser_navigate"), false);
        QCOMPARE(m_calls, QStringList{"show Browser Navigate|Opening page"});
        QVERIFY(m_state.isActivityActive());
        m_state.activityEnded();
        QCOMPARE(m_calls.last(), QStringLiteral("hide"));
        QVERIFY(!m_state.isActivityActive());
    }

    void theChatInFrontHidesItUntilTheChatLeaves() {
        m_state.activity("Reading", QStringLiteral("read_file"), true);
        QVERIFY(m_calls.isEmpty());
        m_state.chatFrontmostChanged(false);
        QCOMPARE(m_calls, QStringList{"show Read File|Reading"});
        m_state.chatFrontmostChanged(true);
        QCOMPARE(m_calls.last(), QStringLiteral("hide"));
        m_state.chatFrontmostChanged(false);
        QCOMPARE(m_calls.last(), QStringLiteral("show Read File|Reading"));
    }

    void anEndedActivityDoesNotComeBack() {
        m_state.activity("Searching", std::nullopt, false);
        QCOMPARE(m_calls, QStringList{"show Tovix Agent|Searching"});
        m_state.activityEnded();
        m_state.chatFrontmostChanged(true);
        m_state.chatFrontmostChanged(false);
        QCOMPARE(m_calls, (QStringList{"show Tovix Agent|Searching", "hide", "hide"}));
        // The last texts stay for the record.
        QCOMPARE(m_state.lastActivityStatus(), std::optional<QString>("Searching"));
    }

    void aLaterActivityReplacesTheTexts() {
        m_state.activity("One", QStringLiteral("first_tool"), false);
        m_state.activity("Two", std::nullopt, false);
        QCOMPARE(m_calls.last(), QStringLiteral("show Tovix Agent|Two"));
        QCOMPARE(m_state.lastActivityToolName(), std::nullopt);
    }

    void nothingShowsBeforeAnyActivity() {
        m_state.chatFrontmostChanged(false);
        QVERIFY(m_calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ActivityIslandStateTest)
#include "ActivityIslandStateTest.moc"
