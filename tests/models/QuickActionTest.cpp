#include "models/QuickAction.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(text).object();
}
} // namespace

class QuickActionTest : public QObject {
    Q_OBJECT
private slots:
    void decodes_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("isCustom");
        QTest::newRow("name and prompt")
            << QByteArray("{\"id\":\"a1\",\"name\":\"Summarise\",\"prompt\":\"Sum up\"}")
            << QStringLiteral("Summarise") << true;
        QTest::newRow("title only") << QByteArray("{\"id\":\"a1\",\"title\":\"Explain\"}")
                                    << QStringLiteral("Explain") << true;
        QTest::newRow("null name falls back to title")
            << QByteArray("{\"id\":\"a1\",\"name\":null,\"title\":\"Explain\"}")
            << QStringLiteral("Explain") << true;
        QTest::newRow("name wins over title")
            << QByteArray("{\"id\":\"a1\",\"name\":\"N\",\"title\":\"T\"}") << QStringLiteral("N")
            << true;
        QTest::newRow("not custom")
            << QByteArray("{\"id\":\"a1\",\"name\":\"N\",\"isCustom\":false,\"enabled\":true}")
            << QStringLiteral("N") << false;
        QTest::newRow("null isCustom means custom")
            << QByteArray("{\"id\":\"a1\",\"name\":\"N\",\"isCustom\":null}") << QStringLiteral("N")
            << true;
    }

    void decodes() {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QFETCH(bool, isCustom);
        const auto action = QuickAction::fromJson(QJsonDocument::fromJson(json).object());
        QVERIFY(action);
        QCOMPARE(action->id, QStringLiteral("a1"));
        QCOMPARE(action->title, title);
        QCOMPARE(action->isCustom, isCustom);
        QCOMPARE(action->shortcut, std::nullopt);
        QCOMPARE(action->systemImage, std::nullopt);
        QCOMPARE(action->integrations, std::nullopt);
    }

    void decodesEveryField() {
        const auto action = QuickAction::fromJson(parse(
            "{\"id\":\"a2\",\"name\":\"Mail\",\"shortcut\":\"M\",\"systemImage\":\"envelope\","
            "\"prompt\":\"Draft\",\"integrations\":[\"gmail\",\"slack\"],\"position\":3}"));
        QVERIFY(action);
        QCOMPARE(action->shortcut, std::optional<QString>(QStringLiteral("M")));
        QCOMPARE(action->systemImage, std::optional<QString>(QStringLiteral("envelope")));
        QCOMPARE(action->prompt, std::optional<QString>(QStringLiteral("Draft")));
        QCOMPARE(action->integrations,
                 std::optional<QStringList>({QStringLiteral("gmail"), QStringLiteral("slack")}));
        QCOMPARE(QuickAction::fromJson(action->toJson()), action);
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("id only") << QByteArray("{\"id\":\"a1\"}");
        QTest::newRow("null name, no title") << QByteArray("{\"id\":\"a1\",\"name\":null}");
        QTest::newRow("no id") << QByteArray("{\"name\":\"N\"}");
        QTest::newRow("numeric id") << QByteArray("{\"id\":1,\"name\":\"N\"}");
        QTest::newRow("numeric name") << QByteArray("{\"id\":\"a1\",\"name\":2,\"title\":\"T\"}");
        QTest::newRow("isCustom as text")
            << QByteArray("{\"id\":\"a1\",\"name\":\"N\",\"isCustom\":\"no\"}");
        QTest::newRow("integration not text")
            << QByteArray("{\"id\":\"a1\",\"name\":\"N\",\"integrations\":[\"a\",3]}");
        QTest::newRow("prompt as object")
            << QByteArray("{\"id\":\"a1\",\"name\":\"N\",\"prompt\":{}}");
    }

    void failures() {
        QFETCH(QByteArray, json);
        QCOMPARE(QuickAction::fromJson(QJsonDocument::fromJson(json).object()), std::nullopt);
    }

    void encodesOnlyPresentFields() {
        const QuickAction& screenshot = QuickAction::builtInActions().at(1);
        const QJsonObject json = screenshot.toJson();
        QStringList keys = json.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({QStringLiteral("id"), QStringLiteral("isCustom"),
                                    QStringLiteral("name"), QStringLiteral("systemImage")}));
        QCOMPARE(json.value(QLatin1String("name")).toString(), QStringLiteral("Snip"));
        QCOMPARE(json.value(QLatin1String("isCustom")).toBool(true), false);
    }

    void builtInActions() {
        const QList<QuickAction>& actions = QuickAction::builtInActions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0].id, QStringLiteral("chat"));
        QCOMPARE(actions[0].title, QStringLiteral("Chat"));
        QCOMPARE(actions[0].shortcut, std::optional<QString>(QStringLiteral("⌘L")));
        QCOMPARE(actions[0].systemImage, std::optional<QString>(QStringLiteral("bubble.left")));
        QCOMPARE(actions[1].systemImage,
                 std::optional<QString>(QStringLiteral("camera.viewfinder")));
        QCOMPARE(actions[2].id, QStringLiteral("more"));
        QCOMPARE(actions[2].title, QString(QChar(0x2026)));
        for (const QuickAction& a : actions) {
            QVERIFY(!a.isCustom);
            QCOMPARE(a.prompt, std::nullopt);
        }
    }

    void equalityComparesEveryField() {
        QuickAction a{
            QStringLiteral("x"), QStringLiteral("X"), {}, {}, QStringLiteral("p1"), {}, true};
        QuickAction b = a;
        QCOMPARE(a, b);
        b.prompt = QStringLiteral("p2");
        QVERIFY(a != b);
        b = a;
        b.integrations = QStringList();
        QVERIFY(a != b); // an empty list is not an absent one
    }

    void customActionsGoBeforeMore() {
        const QuickAction custom{QStringLiteral("c"), QStringLiteral("C"), {}, {}, {}, {}, true};
        const QuickAction custom2{QStringLiteral("d"), QStringLiteral("D"), {}, {}, {}, {}, true};
        const QList<QuickAction> menu =
            QuickAction::withCustomActions(QuickAction::builtInActions(), {custom, custom2});
        QStringList ids;
        for (const QuickAction& a : menu)
            ids << a.id;
        QCOMPARE(ids, QStringList({"chat", "screenshot", "c", "d", "more"}));

        const QList<QuickAction> withoutMore =
            QuickAction::withCustomActions(QuickAction::builtInActions().mid(0, 2), {custom});
        QCOMPARE(withoutMore.last().id, QStringLiteral("c"));
    }
};

QTEST_GUILESS_MAIN(QuickActionTest)
#include "QuickActionTest.moc"
