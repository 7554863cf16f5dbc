#include "chat/FloatingChatHeaderView.h"
#include "chat/AttachmentChip.h"
#include "chat/GlassChip.h"
#include "chat/TooltipView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

namespace {
ChatMessage turn(const QString& prompt, const std::optional<QString>& answer = std::nullopt) {
    ChatMessage message;
    message.userPrompt = prompt;
    message.aiResponse = answer;
    return message;
}

QList<ChatMessage> turns(int count, const QString& prefix = QStringLiteral("q")) {
    QList<ChatMessage> list;
    for (int i = 0; i < count; ++i)
        list.append(turn(prefix + QString::number(i), prefix + QStringLiteral(" answer")));
    return list;
}

ChatAttachment attachment(QColor colour) {
    QImage thumbnail(20, 20, QImage::Format_ARGB32);
    thumbnail.fill(colour);
    return ChatAttachment{QUuid::createUuid(), thumbnail, {}, QStringLiteral("file.png")};
}

DetectedContent context(const QString& text) {
    return DetectedContent{DetectedContent::ContentType::text, text, std::nullopt};
}

template <typename Chip> QList<QPointer<Chip>> pointers(const QList<Chip*>& chips) {
    QList<QPointer<Chip>> result;
    for (Chip* chip : chips)
        result.append(chip);
    return result;
}

// The row's widgets from the left, as the layout places them.
QList<QWidget*> rowOrder(FloatingChatHeaderView& header) {
    auto* row = header.findChild<QScrollArea*>()->widget();
    QList<QWidget*> order;
    for (int i = 0; i < row->layout()->count(); ++i) {
        if (QWidget* widget = row->layout()->itemAt(i)->widget())
            order.append(widget);
    }
    return order;
}

void deleteRetired() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

// The chat header follows its lists in place: a chip that stays keeps its widget, whatever the
// length of the chat, and stands for what is at its place now.
class FloatingChatHeaderViewTest : public QObject {
    Q_OBJECT

private slots:
    void turnChipsStayInPlace_data() {
        QTest::addColumn<QList<ChatMessage>>("before");
        QTest::addColumn<QList<ChatMessage>>("after");
        QTest::addColumn<std::optional<int>>("active");
        const QList<ChatMessage> three = turns(3);
        QList<ChatMessage> asked = three;
        asked.append(turn(QStringLiteral("q3")));
        QList<ChatMessage> answered = asked;
        answered.last().aiResponse = QStringLiteral("a3");
        QTest::addRow("a turn asked") << three << asked << std::optional<int>();
        QTest::addRow("its answer arrives") << asked << answered << std::optional<int>();
        QTest::addRow("an earlier turn picked") << three << three << std::optional<int>(0);
        QTest::addRow("a branch cuts the later turns")
            << turns(5) << turns(2) << std::optional<int>();
        QTest::addRow("another conversation loaded")
            << turns(4) << turns(6, QStringLiteral("loaded ")) << std::optional<int>(2);
        QTest::addRow("a new chat") << turns(3) << QList<ChatMessage>() << std::optional<int>();
    }
    void turnChipsStayInPlace() {
        QFETCH(QList<ChatMessage>, before);
        QFETCH(QList<ChatMessage>, after);
        QFETCH(std::optional<int>, active);
        FloatingChatHeaderView header;
        header.resize(400, 80);
        header.show();
        header.setState({}, before, {}, std::nullopt);
        const QList<QPointer<GlassChip>> old = pointers(header.turnChips());
        QCOMPARE(old.size(), before.size());

        header.setState({}, after, {}, active);
        deleteRetired();
        const QList<GlassChip*> chips = header.turnChips();
        QCOMPARE(chips.size(), after.size());
        QCOMPARE(rowOrder(header), QList<QWidget*>(chips.begin(), chips.end()));
        const qsizetype selected = active.value_or(int(after.size()) - 1);
        for (qsizetype i = 0; i < chips.size(); ++i) {
            if (i < old.size())
                QVERIFY2(chips[i] == old[i], qPrintable(QStringLiteral("chip %1").arg(i + 1)));
            QCOMPARE(chips[i]->text(), QString::number(i + 1));
            QCOMPARE(chips[i]->isSelected(), i == selected);
            QVERIFY(chips[i]->isVisible());
        }
        // The chips past the end went.
        for (qsizetype i = after.size(); i < old.size(); ++i)
            QVERIFY(old[i].isNull());

        // A kept chip stands for the turn at its place now.
        if (after.isEmpty())
            return;
        std::optional<int> picked;
        header.onSelectTurn = [&picked](int index) { picked = index; };
        chips.last()->click();
        QCOMPARE(picked, std::optional<int>(int(after.size()) - 1));
        QCOMPARE(QGuiApplication::clipboard()->text(), after.last().userPrompt);
    }

    // The tooltip of a chip under the pointer stays while the chip does, with the text of what
    // the chip stands for now, and goes with the chip.
    void tooltipFollowsItsChip_data() {
        QTest::addColumn<QList<ChatMessage>>("after");
        QTest::addColumn<std::optional<QString>>("shown");
        QTest::addRow("turns added") << turns(4) << std::optional<QString>(QStringLiteral("q1"));
        QTest::addRow("other turns at its place")
            << turns(2, QStringLiteral("other "))
            << std::optional<QString>(QStringLiteral("other 1"));
        QTest::addRow("its turn cut") << turns(1) << std::optional<QString>();
    }
    void tooltipFollowsItsChip() {
        QFETCH(QList<ChatMessage>, after);
        QFETCH(std::optional<QString>, shown);
        QWidget window;
        window.resize(400, 200);
        FloatingChatHeaderView header(&window);
        header.setGeometry(0, 120, 400, 80);
        window.show();
        header.setState({}, turns(3), {}, std::nullopt);
        header.turnChips()[1]->setHovered(true);
        QCOMPARE(header.hoveredContent(), std::optional<QString>(QStringLiteral("q1")));

        header.setState({}, after, {}, std::nullopt);
        QCOMPARE(header.hoveredContent(), shown);
        QCOMPARE(header.tooltip()->isVisible(), shown.has_value());
        if (shown)
            QCOMPARE(header.tooltip()->text(), *shown);
    }

    // Context chips are kept by place, thumbnails by their attachment, in the row's order:
    // contexts, turns, attachments.
    void contextAndAttachmentChipsStay() {
        FloatingChatHeaderView header;
        header.resize(400, 80);
        header.show();
        const ChatAttachment a = attachment(Qt::red);
        const ChatAttachment b = attachment(Qt::green);
        const ChatAttachment c = attachment(Qt::blue);
        header.setState({context(QStringLiteral("alpha"))}, turns(2), {a, b, c}, std::nullopt);
        QCOMPARE(header.attachmentChips().size(), 3);
        const QList<QPointer<AttachmentChip>> old = pointers(header.attachmentChips());
        QWidget* firstContext = rowOrder(header).first();

        // b removed, c moved ahead of a, d added; a's picture arrived.
        ChatAttachment painted = a;
        painted.thumbnail.fill(Qt::yellow);
        const ChatAttachment d = attachment(Qt::black);
        header.setState({context(QStringLiteral("alpha")), context(QStringLiteral("beta"))},
                        turns(3), {c, painted, d}, std::nullopt);
        deleteRetired();
        const QList<AttachmentChip*> chips = header.attachmentChips();
        QCOMPARE(chips.size(), 3);
        QCOMPARE(chips[0], old[2].data());
        QCOMPARE(chips[1], old[0].data());
        QVERIFY(old[1].isNull());
        QVERIFY(chips[2] != old[0] && chips[2] != old[2]);
        QCOMPARE(chips[1]->image().pixelColor(0, 0), QColor(Qt::yellow));

        const QList<QWidget*> order = rowOrder(header);
        QCOMPARE(order.size(), 2 + 3 + 3);
        QCOMPARE(order[0], firstContext);
        const QList<GlassChip*> turnChips = header.turnChips();
        QCOMPARE(order.mid(2, 3), QList<QWidget*>(turnChips.begin(), turnChips.end()));
        QCOMPARE(order.mid(5), QList<QWidget*>(chips.begin(), chips.end()));

        // Each thumbnail removes its own attachment.
        std::optional<QUuid> removed;
        header.onRemoveAttachment = [&removed](const QUuid& id) { removed = id; };
        chips[0]->onRemove();
        QCOMPARE(removed, std::optional<QUuid>(c.id));

        // A context chip copies the context at its place now.
        header.setState({context(QStringLiteral("gamma"))}, turns(3), {}, std::nullopt);
        QCOMPARE(rowOrder(header).first(), firstContext);
        static_cast<GlassChip*>(firstContext)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("gamma"));
        QCOMPARE(rowOrder(header).size(), 1 + 3);
    }

    // The strip is as tall as its row: a thumbnail makes it taller, and it shrinks back.
    void stripFollowsItsRowsHeight() {
        FloatingChatHeaderView header;
        header.resize(400, 120);
        header.show();
        header.setState({}, turns(2), {}, std::nullopt);
        auto* strip = header.findChild<QScrollArea*>();
        const int chipsOnly = strip->height();
        QVERIFY(chipsOnly > 0);
        header.setState({}, turns(2), {attachment(Qt::red)}, std::nullopt);
        QVERIFY(strip->height() > chipsOnly);
        header.setState({}, turns(2), {}, std::nullopt);
        QCOMPARE(strip->height(), chipsOnly);
    }
};

QTEST_MAIN(FloatingChatHeaderViewTest)
#include "FloatingChatHeaderViewTest.moc"
