#include "server/WireRecords.h"
#include "server/Memory.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Decodes one record of the named kind; true when it decodes.
bool decodes(const QString& kind, const QJsonObject& json) {
    if (kind == "Conversation")
        return Conversation::fromJson(json).has_value();
    if (kind == "Message")
        return Message::fromJson(json).has_value();
    if (kind == "SearchResult")
        return SearchResult::fromJson(json).has_value();
    if (kind == "MCPServer")
        return MCPServer::fromJson(json).has_value();
    if (kind == "MCPServerStatus")
        return MCPServerStatus::fromJson(json).has_value();
    if (kind == "ComposioIntegration")
        return ComposioIntegration::fromJson(json).has_value();
    if (kind == "ComposioConnection")
        return ComposioConnection::fromJson(json).has_value();
    if (kind == "Memory")
        return Memory::fromJson(json).has_value();
    qFatal("unknown kind");
}
} // namespace

class WireRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void decodesStrictly_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");

        const auto row = [](const char* name, const char* kind, const char* json, bool ok) {
            QTest::newRow(name) << QString::fromLatin1(kind) << QByteArray(json) << ok;
        };
        row("conversation without title", "Conversation",
            R"({"id":"c","created_at":1,"updated_at":2})", true);
        row("conversation with null title", "Conversation",
            R"({"id":"c","title":null,"created_at":1,"updated_at":2})", true);
        row("conversation with extra key", "Conversation",
            R"({"id":"c","user_id":"u","created_at":1,"updated_at":2})", true);
        row("timestamp as digits in a string", "Conversation",
            R"({"id":"c","created_at":"1","updated_at":2})", false);
        row("timestamp with a fraction", "Conversation",
            R"({"id":"c","created_at":1.5,"updated_at":2})", false);
        row("missing updated_at", "Conversation", R"({"id":"c","created_at":1})", false);
        row("title of the wrong type", "Conversation",
            R"({"id":"c","title":5,"created_at":1,"updated_at":2})", false);
        row("message", "Message",
            R"({"id":"m","conversation_id":"c","role":"user","content":"hi","created_at":3})",
            true);
        row("search result without snippet", "SearchResult",
            R"({"message_id":"m","conversation_id":"c","role":"user","content":"x","created_at":1})",
            false);
        row("mcp server minimal", "MCPServer",
            R"({"id":"s","name":"n","transport":"stdio","enabled":true,"created_at":1,"updated_at":1})",
            true);
        row("mcp server headers holding a number", "MCPServer",
            R"({"id":"s","name":"n","transport":"http","headers":{"a":1},"enabled":true,"created_at":1,"updated_at":1})",
            false);
        row("mcp server status lacking connected", "MCPServer",
            R"({"id":"s","name":"n","transport":"stdio","enabled":true,"created_at":1,"updated_at":1,"status":{"id":"s","name":"n"}})",
            false);
        row("status with a bad tool", "MCPServerStatus",
            R"({"id":"s","name":"n","connected":true,"tools":[{"name":"a"},{"description":"d"}]})",
            false);
        row("integration without connectionId", "ComposioIntegration",
            R"({"id":"gmail","name":"Gmail","description":"d","icon":"https://x/i.png","connected":false})",
            true);
        row("integration without icon", "ComposioIntegration",
            R"({"id":"gmail","name":"Gmail","description":"d","connected":false})", false);
        row("connection", "ComposioConnection",
            R"({"id":"c","toolkit":"gmail","status":"ACTIVE","connectedAt":"yesterday"})", true);
        row("memory without source", "Memory",
            R"({"id":"m","content":"c","category":"whatever","importance":5,"created_at":1,"updated_at":2})",
            true);
        row("memory with null source", "Memory",
            R"({"id":"m","content":"c","category":"fact","importance":5,"source":null,"created_at":1,"updated_at":2})",
            true);
        row("memory without importance", "Memory",
            R"({"id":"m","content":"c","category":"fact","created_at":1,"updated_at":2})", false);
        row("memory with created_at as text", "Memory",
            R"({"id":"m","content":"c","category":"fact","importance":1,"created_at":"1","updated_at":2})",
            false);
    }
    void decodesStrictly() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(decodes(kind, document.object()), ok);
    }

    void keepsEmptyAndAbsentListsApart() {
        const auto withArgs = MCPServer::fromJson(parse(
            R"({"id":"s","name":"n","transport":"stdio","args":[],"enabled":true,"created_at":1,"updated_at":1})"));
        QVERIFY(withArgs && withArgs->args && withArgs->args->isEmpty());
        QVERIFY(!withArgs->status);
        const auto nullTools = MCPServerStatus::fromJson(
            parse(R"({"id":"s","name":"n","connected":true,"tools":null})"));
        const auto emptyTools = MCPServerStatus::fromJson(
            parse(R"({"id":"s","name":"n","connected":true,"tools":[]})"));
        QVERIFY(nullTools && !nullTools->tools);
        QVERIFY(emptyTools && emptyTools->tools && emptyTools->tools->isEmpty());
    }

    void keepsLargeTimestampsExact() {
        const auto conversation = Conversation::fromJson(
            parse(R"({"id":"c","created_at":9007199254740993,"updated_at":1734000000000})"));
        QVERIFY(conversation);
        QCOMPARE(conversation->created_at, Q_INT64_C(9007199254740993));
        QCOMPARE(conversation->updated_at, Q_INT64_C(1734000000000));
        QVERIFY(!Conversation::fromJson(parse(R"({"id":"c","created_at":1e30,"updated_at":1})")));
    }

    void memoryWritesBackItsSevenKeysOnly() {
        const auto memory = Memory::fromJson(parse(
            R"({"id":"m","content":"c","category":"fact","importance":5,"source":null,"created_at":1,"updated_at":2,"extra":true})"));
        QVERIFY(memory);
        const QJsonObject written = memory->toJson();
        QCOMPARE(written.keys(), (QStringList{"category", "content", "created_at", "id",
                                              "importance", "updated_at"}));
        QCOMPARE(Memory::fromJson(written)->importance, 5);
    }

    void identitiesOfSearchResultsAndTools() {
        const auto tool = MCPTool::fromJson(parse(R"({"name":"search"})"));
        QVERIFY(tool);
        QCOMPARE(tool->id(), QStringLiteral("search"));
        const auto hit = SearchResult::fromJson(parse(
            R"({"message_id":"m7","conversation_id":"c","role":"user","content":"x","snippet":"s","created_at":1})"));
        QVERIFY(hit);
        QCOMPARE(hit->id(), QStringLiteral("m7"));
    }
};

QTEST_GUILESS_MAIN(WireRecordsTest)
#include "WireRecordsTest.moc"
