#include "ChatTestSupport.h"

#include "chat/FloatingChatHeaderView.h"
#include "chat/FloatingChatResponseView.h"
#include "rendering/DownloadableImageView.h"
#include "rendering/MarkdownMessageView.h"
#include "rendering/RemoteImageLoader.h"
#include "support/Gallery.h"
#include "theme/SymbolButton.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>

namespace {
// A small picture host for the answer's image.
class PictureHost {
public:
    PictureHost() {
        m_server.route("/chart.png", [](const QHttpServerRequest&) {
            QImage image(360, 180, QImage::Format_ARGB32);
            QPainter painter(&image);
            QLinearGradient gradient(0, 0, 360, 180);
            gradient.setColorAt(0, QColor(0x3d, 0x8b, 0xfd));
            gradient.setColorAt(1, QColor(0x8e, 0x5c, 0xf6));
            painter.fillRect(image.rect(), gradient);
            painter.setPen(QPen(Qt::white, 4));
            painter.drawPolyline(QPolygon({QPoint(20, 150), QPoint(90, 110), QPoint(160, 125),
                                           QPoint(230, 60), QPoint(340, 30)}));
            painter.end();
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return QHttpServerResponse("image/png", png);
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        // Answer images come only from public hosts; this one stands in for such a host.
        RemoteImageLoader::shared().allowedLocalEndpoints.append(
            {QHostAddress(QHostAddress::LocalHost), m_port});
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/chart.png").arg(m_port); }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
};

const QString answerText = QStringLiteral(
    "## Reading the file\n\nThe loader reads **every key** and falls back to the *defaults* when "
    "a value is missing. Call `load()` once at start-up.\n\n```cpp\nConfig config;\nif "
    "(!config.load(path))\n    return 1;\n```\n\nThe keys over time:\n\n");
} // namespace

// The lowest contrast that keeps an edge or a dividing line apart from what lies beside it.
constexpr qreal leastContrast = 3.0;

// Pictures of the floating chat in its main states, light and dark: as on a desktop without a
// compositor (an opaque panel), and as with one (the areas float on a see-through panel).
class ChatGalleryTest : public QObject {
    Q_OBJECT

    PictureHost host;

    void settle() {
        Gallery::pause(60);
        QCoreApplication::processEvents();
    }

    void snap(ChatFixture& chat, const char* state, Gallery::Appearance appearance) {
        settle();
        QWidget* panel = chat.controller->chatWindow();
        QVERIFY(panel);
        GALLERY_SETTLE_COMPARE(panel->height(), chat.controller->isExpanded()
                                                    ? panel->height()
                                                    : chat.view()->contentHeight());
        QString why;
        QVERIFY2(Gallery::saveOnEachDesktop(panel, QStringLiteral("chat/") + QLatin1String(state),
                                            appearance, &why),
                 qPrintable(why));
    }

    // On an opaque panel the chat's edge stands apart from a white and a black page alike, and
    // lines that stand apart from the panel part the chips, the answer and the input.
    void checkOpaqueLook(ChatFixture& chat) {
        QWidget* panel = chat.controller->chatWindow();
        Gallery::present(panel, Gallery::Desktop::plain);
        const QImage image = panel->grab().toImage();
        const QRect all = image.rect();
        QList<QPoint> border;
        for (int x = 0; x < all.width(); x += 5)
            border << QPoint(x, 0) << QPoint(x, all.bottom());
        for (int y = 0; y < all.height(); y += 5)
            border << QPoint(0, y) << QPoint(all.right(), y);
        for (const QPoint& at : border) {
            for (const QColor page : {QColor(Qt::white), QColor(Qt::black)}) {
                const QColor shown = Gallery::over(image, at, page);
                QVERIFY2(Gallery::contrast(shown, page) >= leastContrast,
                         qPrintable(QStringLiteral("%1 at %2,%3 on %4: %5:1")
                                        .arg(shown.name())
                                        .arg(at.x())
                                        .arg(at.y())
                                        .arg(page.name())
                                        .arg(Gallery::contrast(shown, page))));
            }
        }
        // Down the middle, from the chips through the answer to the input: the panel between the
        // areas, then each area's top and bottom line.
        FloatingChatView* view = chat.view();
        const int x = view->responseArea()->geometry().center().x();
        const QRect chips = view->headerArea()->geometry();
        const QRect answer = view->responseArea()->geometry();
        const QRect input = view->inputArea()->geometry();
        QVERIFY(chips.isValid() && chips.bottom() < answer.top() && answer.bottom() < input.top());
        const QColor gap = image.pixelColor(x, (answer.bottom() + input.top()) / 2);
        for (const int y : {answer.top(), answer.bottom(), input.top()}) {
            const QColor line = image.pixelColor(x, y);
            QVERIFY2(Gallery::contrast(line, gap) >= leastContrast,
                     qPrintable(QStringLiteral("%1 at %2 beside %3: %4:1")
                                    .arg(line.name())
                                    .arg(y)
                                    .arg(gap.name())
                                    .arg(Gallery::contrast(line, gap))));
        }
        QCOMPARE(image.pixelColor(x, answer.top() - 2), gap);
    }

private slots:
    void gallery_data() {
        QTest::addColumn<Gallery::Appearance>("appearance");
        for (Gallery::Appearance appearance : Gallery::appearances())
            QTest::newRow(qPrintable(Gallery::name(appearance))) << appearance;
    }
    void gallery() {
        QFETCH(Gallery::Appearance, appearance);
        Gallery::apply(appearance);
        ChatFixture chat;
        QVERIFY(chat.start());
        QVERIFY(chat.open());
        QWidget* panel = chat.controller->chatWindow();
        snap(chat, "empty", appearance);

        // Contexts, a waiting attachment and typed text.
        const DetectedContent selection{DetectedContent::ContentType::text,
                                        QStringLiteral("int main() { return run(); }"),
                                        std::nullopt};
        chat.controller->show(selection, QPointF(300, 300));
        QImage thumbnail(120, 80, QImage::Format_ARGB32);
        thumbnail.fill(QColor(0x3d, 0x8b, 0xfd));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("diagram.png"));
        thumbnail.save(file);
        chat.session()->attachFiles({file});
        // The file joins with its own picture once read.
        QTRY_COMPARE(chat.session()->pendingAttachments().size(), 1);
        QCOMPARE(chat.session()->pendingAttachments().last().thumbnail.size(), QSize(60, 40));
        chat.session()->setInputText(QStringLiteral("What does this function do?"));
        snap(chat, "contexts", appearance);

        // Waiting for the first chunk: the activity shimmers.
        QVERIFY(chat.send(QStringLiteral("What does this function do?")));
        chat.push(QJsonObject{{"type", "activity"}, {"activityStatus", "Reading the file..."}});
        QTRY_COMPARE(chat.session()->currentActivity(), QStringLiteral("Reading the file..."));
        snap(chat, "thinking", appearance);

        // Streaming.
        chat.push(ChatFixture::chunk(answerText.left(160), true));
        QTRY_VERIFY(!chat.session()->streamingResponse().isEmpty());
        chat.view()->responseView()->answerView()->renderNow();
        snap(chat, "streaming", appearance);

        // The finished answer with a code block and an image.
        chat.push(ChatFixture::chunk(answerText.mid(160) + QStringLiteral("![chart](") +
                                     host.url() + QStringLiteral(")\n")));
        chat.push(ChatFixture::done("conv-1", "a1", "u1"));
        QTRY_VERIFY(!chat.session()->lastCompletedResponse().isEmpty());
        MarkdownMessageView* answer = chat.view()->responseView()->answerView();
        answer->renderNow();
        QTRY_VERIFY(answer->findChild<DownloadableImageView*>());
        QTRY_COMPARE(answer->findChild<DownloadableImageView*>()->state(),
                     DownloadableImageView::State::Loaded);
        chat.view()->responseView()->likeButton()->click();
        snap(chat, "answer", appearance);
        checkOpaqueLook(chat);
        if (QTest::currentTestFailed())
            return;
        // Hovering a turn's chip shows its question.
        chat.view()->headerView()->handleChipHover(true, chat.session()->messages()[0].userPrompt);
        snap(chat, "answer-tooltip", appearance);
        chat.view()->headerView()->handleChipHover(false, QString());

        // The whole conversation, expanded.
        chat.controller->toggleExpanded();
        GALLERY_SETTLE_COMPARE(panel->height(),
                               int(FloatingWindowController::visibleFrame().height()) - 40);
        snap(chat, "expanded", appearance);
        // Back to the compact panel as it was, as tall as the chat.
        chat.controller->toggleExpanded();
        GALLERY_SETTLE_VERIFY(!chat.controller->findChild<QPropertyAnimation*>());
        snap(chat, "collapsed", appearance);

        // A failure after part of the answer arrived.
        QVERIFY(chat.send(QStringLiteral("And the error path?")));
        chat.push(ChatFixture::chunk(QStringLiteral("When `load()` fails it returns"), true));
        QTRY_VERIFY(!chat.session()->streamingResponse().isEmpty());
        chat.push(QJsonObject{{"type", "error"}, {"error", "The model is overloaded. Try again."}});
        QTRY_VERIFY(chat.session()->errorMessage().has_value());
        snap(chat, "error", appearance);

        // Credits exhausted.
        QVERIFY(chat.send(QStringLiteral("One more")));
        chat.push(QJsonObject{{"type", "credits_exhausted"},
                              {"message", "You have used all your credits for this month."}});
        QTRY_VERIFY(chat.session()->errorMessage().has_value());
        snap(chat, "credits", appearance);
    }
};

QTEST_MAIN(ChatGalleryTest)
#include "ChatGalleryTest.moc"
