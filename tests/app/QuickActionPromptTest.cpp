#include "app/QuickActionPrompt.h"
#include "app/QuickActionRoute.h"

#include <QtTest>

using Type = DetectedContent::ContentType;
using Content = std::optional<DetectedContent>;

Q_DECLARE_METATYPE(Content)
Q_DECLARE_METATYPE(QuickActionRoute)

class QuickActionPromptTest : public QObject {
    Q_OBJECT

private slots:
    void composesContextAndPrompt_data() {
        QTest::addColumn<Content>("content");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("files");

        const QList<FileAttachmentRequest> two{{"/home/a/a.PDF", "application/pdf"},
                                               {"/home/a/notes", "application/octet-stream"}};
        QTest::newRow("selected text")
            << Content(DetectedContent{Type::text, "abc", {}}) << "\"User Context:\"\nabc" << 0;
        QTest::newRow("file-manager files") << Content(DetectedContent{Type::files, {}, two})
                                            << "[Working with selected Finder files]" << 2;
        QTest::newRow("file-manager placeholder")
            << Content(DetectedContent{
                   Type::files, "[Finder files - paste or describe your files]", {}})
            << "\"User Context:\"\n[Finder files - paste or describe your files]" << 0;
        QTest::newRow("no content") << Content() << "." << 0;
        QTest::newRow("mixed without text")
            << Content(DetectedContent{Type::mixed, {}, two}) << "." << 2;
        QTest::newRow("empty text") << Content(DetectedContent{Type::text, "", {}}) << "." << 0;
        QTest::newRow("files with an empty text") << Content(DetectedContent{Type::files, "", two})
                                                  << "[Working with selected Finder files]" << 2;
        QTest::newRow("screenshot")
            << Content(DetectedContent{
                   Type::screenshot, {}, QList<FileAttachmentRequest>{{"/run/s.png", "image/png"}}})
            << "." << 1;
        QTest::newRow("text is kept as is, no separator after it")
            << Content(DetectedContent{Type::text, "line one\nline two\n", {}})
            << "\"User Context:\"\nline one\nline two\n"
            << 0;
    }
    void composesContextAndPrompt() {
        QFETCH(Content, content);
        QFETCH(QString, text);
        QFETCH(int, files);
        const QuickActionPrompt prompt = QuickActionPrompt::compose(content, "Explain");
        QCOMPARE(prompt.text, text);
        QCOMPARE(prompt.files.size(), files);
        QCOMPARE(prompt.systemPrompt, QStringLiteral("\"User Message:\"\nExplain"));
        if (content && content->files)
            QCOMPARE(prompt.files, *content->files);
    }

    void anEmptyPromptStillMakesTheInstruction() {
        QCOMPARE(QuickActionPrompt::compose(std::nullopt, QString()).systemPrompt,
                 QStringLiteral("\"User Message:\"\n"));
    }

    void routesByIdentifierThenByPrompt_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<QString>>("prompt");
        QTest::addColumn<QuickActionRoute>("route");
        QTest::newRow("chat") << "chat" << std::optional<QString>() << QuickActionRoute::openChat;
        QTest::newRow("chat with a prompt")
            << "chat" << std::optional<QString>("x") << QuickActionRoute::openChat;
        QTest::newRow("screenshot")
            << "screenshot" << std::optional<QString>() << QuickActionRoute::screenshot;
        QTest::newRow("more") << "more" << std::optional<QString>() << QuickActionRoute::more;
        QTest::newRow("prompt action")
            << "explain" << std::optional<QString>("Explain") << QuickActionRoute::sendPrompt;
        QTest::newRow("empty prompt counts")
            << "custom-1" << std::optional<QString>("") << QuickActionRoute::sendPrompt;
        QTest::newRow("custom without prompt behaves like chat")
            << "custom-2" << std::optional<QString>() << QuickActionRoute::openChat;
        QTest::newRow("identifiers compare exactly")
            << "Chat" << std::optional<QString>() << QuickActionRoute::openChat;
        QTest::newRow("More in capitals with a prompt is a prompt action")
            << "More" << std::optional<QString>("p") << QuickActionRoute::sendPrompt;
    }
    void routesByIdentifierThenByPrompt() {
        QFETCH(QString, id);
        QFETCH(std::optional<QString>, prompt);
        QFETCH(QuickActionRoute, route);
        QuickAction action;
        action.id = id;
        action.title = id;
        action.prompt = prompt;
        QCOMPARE(routeFor(action), route);
    }
};

QTEST_GUILESS_MAIN(QuickActionPromptTest)
#include "QuickActionPromptTest.moc"
