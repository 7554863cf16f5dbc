#include "server/ServerMessage.h"

#include <QtTest>

namespace {
const char* const caseNames[] = {"chunk",
                                 "done",
                                 "error",
                                 "creditsExhausted",
                                 "pong",
                                 "conversationsList",
                                 "conversation",
                                 "searchResults",
                                 "deleted",
                                 "updated",
                                 "mcpServerAdded",
                                 "mcpServersList",
                                 "mcpServerDeleted",
                                 "mcpServerConnected",
                                 "mcpServerDisconnected",
                                 "mcpToolsList",
                                 "mcpServerUpdated",
                                 "composioIntegrations",
                                 "composioAuthUrl",
                                 "composioConnections",
                                 "composioConnected",
                                 "composioDisconnected",
                                 "quickActionsList",
                                 "quickActionAdded",
                                 "quickActionUpdated",
                                 "quickActionDeleted",
                                 "imageGenerated",
                                 "memoriesList",
                                 "memoryAdded",
                                 "memoryUpdated",
                                 "memoryDeleted",
                                 "memoriesCleared",
                                 "activity",
                                 "commandApprovalRequest",
                                 "unknown"};
static_assert(std::size(caseNames) == std::variant_size_v<ServerMessage::Payload>);

QString caseOf(const QByteArray& frame) {
    return QString::fromLatin1(caseNames[ServerMessage::fromJson(frame).payload.index()]);
}

const char* conversationJson = R"({"id":"c1","title":"T","created_at":1,"updated_at":2})";
const char* memoryJson =
    R"({"id":"m","content":"c","category":"fact","importance":5,"created_at":1,"updated_at":2})";
const char* serverJson =
    R"({"id":"s","name":"n","transport":"stdio","enabled":true,"created_at":1,"updated_at":1})";
} // namespace

class ServerMessageTest : public QObject {
    Q_OBJECT
private slots:
    void selectsTheCase_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const QByteArray& frame, const char* expected) {
            QTest::newRow(name) << frame << QString::fromLatin1(expected);
        };
        row("bare chunk", R"({"type":"chunk"})", "chunk");
        row("pong with foreign keys", R"({"type":"pong","foo":1,"bar":[1,2]})", "pong");
        row("activity with text under status", R"({"type":"activity","status":"Working"})",
            "unknown");
        row("activity with activityStatus", R"({"type":"activity","activityStatus":"Working"})",
            "activity");
        row("connectionStatus number spoils the frame",
            R"({"type":"composio_connected","connectionStatus":5})", "unknown");
        row("memory_added without memory", R"({"type":"memory_added"})", "unknown");
        row("memory_added with memory",
            QByteArray(R"({"type":"memory_added","memory":)") + memoryJson + "}", "memoryAdded");
        row("conversation without conversation", R"({"type":"conversation","messages":[]})",
            "unknown");
        row("conversation with null conversation", R"({"type":"conversation","conversation":null})",
            "unknown");
        row("conversation",
            QByteArray(R"({"type":"conversation","conversation":)") + conversationJson + "}",
            "conversation");
        row("mcp_server_added without server", R"({"type":"mcp_server_added"})", "unknown");
        row("mcp_server_updated",
            QByteArray(R"({"type":"mcp_server_updated","server":)") + serverJson + "}",
            "mcpServerUpdated");
        row("mcp_server_connected without status", R"({"type":"mcp_server_connected"})", "unknown");
        row("quick_action_added without action", R"({"type":"quick_action_added"})", "unknown");
        row("quick_action_updated",
            R"({"type":"quick_action_updated","action":{"id":"a","title":"T"}})",
            "quickActionUpdated");
        row("type differing in letter case", R"({"type":"Chunk"})", "unknown");
        row("type with a space", R"({"type":"chunk "})", "unknown");
        row("unrecognised type", R"({"type":"teleport"})", "unknown");
        row("no type", R"({"text":"x"})", "unknown");
        row("null type", R"({"type":null})", "unknown");
        row("number as type", R"({"type":5})", "unknown");
        row("text in place of a flag", R"({"type":"chunk","isFirst":"yes"})", "unknown");
        row("one bad conversation spoils the list",
            QByteArray(R"({"type":"conversations_list","conversations":[)") + conversationJson +
                R"(,{"id":"c2","created_at":1}]})",
            "unknown");
        row("status string in any message", R"({"type":"pong","status":"ok"})", "unknown");
        row("array frame", "[1,2,3]", "unknown");
        row("string frame", "\"chunk\"", "unknown");
        row("not JSON", "chunk, please", "unknown");
        row("empty frame", "", "unknown");
        row("truncated object", "{\"type\":\"chunk\",\"text\":\"ab", "unknown");
        row("error", R"({"type":"error","error":"boom"})", "error");
        row("memories_cleared", R"({"type":"memories_cleared","success":true})", "memoriesCleared");
        row("command approval", R"({"type":"command_approval_request","id":"r","command":"ls"})",
            "commandApprovalRequest");
    }
    void selectsTheCase() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, expected);
        QCOMPARE(caseOf(frame), expected);
    }

    void fillsDefaultsForMissingKeys() {
        const ServerMessage chunk = ServerMessage::fromJson(R"({"type":"chunk"})");
        QVERIFY(chunk.as<ServerMessage::Chunk>());
        QCOMPARE(chunk.as<ServerMessage::Chunk>()->text, QString());
        QVERIFY(!chunk.as<ServerMessage::Chunk>()->isFirst);
        QVERIFY(!chunk.as<ServerMessage::Chunk>()->timeToFirstChunkMs);

        const auto error = ServerMessage::fromJson(R"({"type":"error","message":"m"})");
        QCOMPARE(error.as<ServerMessage::Error>()->message, QStringLiteral("Unknown error"));
        const auto credits = ServerMessage::fromJson(R"({"type":"credits_exhausted","error":"e"})");
        QCOMPARE(credits.as<ServerMessage::CreditsExhausted>()->message,
                 QStringLiteral("Credits exhausted"));

        const auto activity = ServerMessage::fromJson(R"({"type":"activity"})");
        QCOMPARE(activity.as<ServerMessage::Activity>()->status, QStringLiteral("Processing..."));
        QVERIFY(!activity.as<ServerMessage::Activity>()->toolName);

        const auto connected = ServerMessage::fromJson(
            R"({"type":"composio_connected","toolkit":"gmail","connectionStatus":"PENDING"})");
        QCOMPARE(connected.as<ServerMessage::ComposioConnected>()->status,
                 QStringLiteral("ACTIVE"));

        const auto memories = ServerMessage::fromJson(R"({"type":"memories_list"})");
        QVERIFY(memories.as<ServerMessage::MemoriesList>()->memories.isEmpty());
        QCOMPARE(memories.as<ServerMessage::MemoriesList>()->total, 0);

        const auto page = ServerMessage::fromJson(R"({"type":"composio_integrations"})");
        const auto* integrations = page.as<ServerMessage::ComposioIntegrations>();
        QVERIFY(!integrations->configured);
        QVERIFY(integrations->integrations.isEmpty());
        QVERIFY(!integrations->total && !integrations->hasMore && !integrations->limit &&
                !integrations->offset && !integrations->error);

        const auto done = ServerMessage::fromJson(R"({"type":"done","tokenCount":null})");
        QCOMPARE(done.as<ServerMessage::Done>()->conversationId, QString());
        QVERIFY(!done.as<ServerMessage::Done>()->tokenCount);

        const auto approval = ServerMessage::fromJson(
            R"({"type":"command_approval_request","id":"r","command":"ls"})");
        QCOMPARE(approval.as<ServerMessage::CommandApprovalRequest>()->description, QString());
        QCOMPARE(approval.as<ServerMessage::CommandApprovalRequest>()->riskLevel,
                 QStringLiteral("normal"));
    }

    void carriesPayloadsThrough() {
        const auto chunk = ServerMessage::fromJson(
            R"({"type":"chunk","text":"Hel","isFirst":true,"timeToFirstChunkMs":850})");
        QCOMPARE(chunk.as<ServerMessage::Chunk>()->text, QStringLiteral("Hel"));
        QCOMPARE(chunk.as<ServerMessage::Chunk>()->timeToFirstChunkMs, std::optional<qint64>(850));

        const auto list = ServerMessage::fromJson(
            QByteArray(R"({"type":"memories_list","total":7,"memories":[)") + memoryJson + "," +
            memoryJson + "]}");
        QCOMPARE(list.as<ServerMessage::MemoriesList>()->memories.size(), 2);
        QCOMPARE(list.as<ServerMessage::MemoriesList>()->total, 7);

        const auto actions = ServerMessage::fromJson(
            R"({"type":"quick_actions_list","actions":[{"id":"a","name":"N","title":"T","prompt":"p"}]})");
        const QuickAction& action = actions.as<ServerMessage::QuickActionsList>()->actions.first();
        QCOMPARE(action.title, QStringLiteral("N"));
        QVERIFY(action.isCustom);
    }

    void survivesHugeAndDeepFrames() {
        // A very deep nesting and a very long text decode or fail quietly.
        const QByteArray deep =
            "{\"type\":\"chunk\",\"x\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        QCOMPARE(caseOf(deep), QStringLiteral("unknown"));
        const QByteArray longText =
            "{\"type\":\"chunk\",\"text\":\"" + QByteArray(8 * 1024 * 1024, 'a') + "\"}";
        const auto chunk = ServerMessage::fromJson(longText);
        QCOMPARE(chunk.as<ServerMessage::Chunk>()->text.size(), 8 * 1024 * 1024);
    }
};

QTEST_GUILESS_MAIN(ServerMessageTest)
#include "ServerMessageTest.moc"
