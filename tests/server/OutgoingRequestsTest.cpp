#include "server/OutgoingRequests.h"

#include <QJsonDocument>
#include <QtTest>

#include <limits>

namespace {
QJsonObject parse(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}
} // namespace

class OutgoingRequestsTest : public QObject {
    Q_OBJECT
private slots:
    void writesExactlyThePresentKeys_data() {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QJsonObject>("expected");

        QTest::newRow("model menu settings update: two keys")
            << UpdateAISettingsRequest{.model = QStringLiteral("gpt-4o")}.toJson()
            << QJsonObject{{"type", "update_ai_settings"}, {"model", "gpt-4o"}};
        QTest::newRow("false boolean is written, absent ones are not")
            << ChatRequest{.text = QStringLiteral("."), .zeroDataRetention = false}.toJson()
            << QJsonObject{{"type", "chat"}, {"text", "."}, {"zeroDataRetention", false}};
        QTest::newRow("present empty list and map are written")
            << ChatRequest{.text = QStringLiteral("x"), .integrations = QStringList{}}.toJson()
            << QJsonObject{{"type", "chat"}, {"text", "x"}, {"integrations", QJsonArray{}}};
        QTest::newRow("own keys switched off: three keys")
            << UpdateAPIKeysRequest{.keys = {}, .enabled = false}.toJson()
            << QJsonObject{
                   {"type", "update_api_keys"}, {"keys", QJsonObject{}}, {"enabled", false}};
        QTest::newRow("empty required text is still written")
            << DeleteMessageRequest{.messageId = QString()}.toJson()
            << QJsonObject{{"type", "delete_message"}, {"messageId", ""}};
        QTest::newRow("paged list with both numbers")
            << ListConversationsRequest{.limit = 50, .offset = 0}.toJson()
            << QJsonObject{{"type", "list_conversations"}, {"limit", 50}, {"offset", 0}};
        QTest::newRow("record without fields")
            << ClearMemoriesRequest{}.toJson() << QJsonObject{{"type", "clear_memories"}};
        QTest::newRow("chat with files")
            << ChatRequest{.text = QStringLiteral("t"),
                           .files = QList<FileAttachmentRequest>{{"/a.pdf", "application/pdf"}},
                           .fastMode = true}
                   .toJson()
            << QJsonObject{{"type", "chat"},
                           {"text", "t"},
                           {"files", QJsonArray{QJsonObject{{"path", "/a.pdf"},
                                                            {"mimeType", "application/pdf"}}}},
                           {"fastMode", true}};
        QTest::newRow("mcp server with headers and env")
            << AddMCPServerRequest{.name = "n",
                                   .transport = "http",
                                   .headers = QMap<QString, QString>{{"Authorization", "x"}},
                                   .env = QMap<QString, QString>{}}
                   .toJson()
            << QJsonObject{{"type", "add_mcp_server"},
                           {"name", "n"},
                           {"transport", "http"},
                           {"headers", QJsonObject{{"Authorization", "x"}}},
                           {"env", QJsonObject{}}};
    }
    void writesExactlyThePresentKeys() {
        QFETCH(QJsonObject, request);
        QFETCH(QJsonObject, expected);
        const std::optional<QByteArray> text = encodeRequest(request);
        QVERIFY(text);
        QVERIFY(!text->contains(' '));
        QVERIFY(!text->contains('\n'));
        QVERIFY(!text->contains("null"));
        QCOMPARE(parse(*text), expected);
    }

    void escapesSlashesAndReadsThemBack() {
        const QString path = QStringLiteral("/home/ünï/a b/c.pdf");
        const ChatRequest request{.text = QStringLiteral("é"),
                                  .files = QList<FileAttachmentRequest>{{path, "image/png"}}};
        const std::optional<QByteArray> text = encodeRequest(request.toJson());
        QVERIFY(text);
        QVERIFY(text->contains(R"(\/home\/ünï\/a b\/c.pdf)"));
        QVERIFY(text->contains(R"(image\/png)"));
        // Characters outside ASCII travel as UTF-8, not as escapes.
        QVERIFY(text->contains("\"é\""));
        const std::optional<ChatRequest> back = ChatRequest::fromJson(parse(*text));
        QVERIFY(back);
        QCOMPARE(back->files->first().path, path);
        QCOMPARE(back->text, QStringLiteral("é"));
    }

    void nonFiniteDecimalFailsTheWholeMessage_data() {
        QTest::addColumn<double>("temperature");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    }
    void nonFiniteDecimalFailsTheWholeMessage() {
        QFETCH(double, temperature);
        QVERIFY(!encodeRequest(UpdateAISettingsRequest{.temperature = temperature}.toJson()));
        QVERIFY(encodeRequest(UpdateAISettingsRequest{.temperature = 0.7}.toJson()));
    }

    void readsBackRequiredAndOptionalKeys() {
        QVERIFY(
            !CommandApprovalResponse::fromJson(parse(R"({"type":"command_approval_response"})")));
        const auto response = CommandApprovalResponse::fromJson(
            parse(R"({"type":"command_approval_response","requestId":"r1","approved":true})"));
        QVERIFY(response);
        QCOMPARE(response->requestId, QStringLiteral("r1"));
        QVERIFY(response->approved);
        const auto page = ListMemoriesRequest::fromJson(parse(R"({"type":"list_memories"})"));
        QVERIFY(page);
        QVERIFY(!page->limit);
    }
};

QTEST_GUILESS_MAIN(OutgoingRequestsTest)
#include "OutgoingRequestsTest.moc"
