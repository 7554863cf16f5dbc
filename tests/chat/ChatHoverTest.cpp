#include "chat/AttachmentChip.h"
#include "chat/GlassChip.h"
#include "chat/QuickActionsMenuView.h"
#include "models/QuickAction.h"
#include "theme/SymbolButton.h"

#include "WindowsTestSupport.h"

#include <QAbstractButton>
#include <QMap>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// A control of the chat with a hover of its own: where the pointer goes, and whether the control
// shows the hover now.
struct Control {
    QWidget* target;
    std::function<bool()> showsHover;
};

using Make = std::function<Control(QWidget* host)>;

const QMap<QString, Make>& controls() {
    static const QMap<QString, Make> table{
        {QStringLiteral("attachment chip: remove button"),
         [](QWidget* host) {
             QImage thumbnail(30, 30, QImage::Format_ARGB32);
             thumbnail.fill(Qt::darkCyan);
             auto* chip = new AttachmentChip(thumbnail, host);
             return Control{chip, [chip] { return chip->removeButton()->isVisibleTo(chip); }};
         }},
        {QStringLiteral("glass chip: reported to its owner"),
         [](QWidget* host) {
             auto* chip = new GlassChip(QStringLiteral("1"), QString(), true, host);
             chip->resize(chip->sizeHint());
             auto reported = std::make_shared<bool>(false);
             chip->onHover = [reported](bool hovered) { *reported = hovered; };
             return Control{chip, [reported] { return *reported; }};
         }},
        {QStringLiteral("quick actions: more button"),
         [](QWidget* host) {
             QList<QuickAction> actions;
             for (int i = 1; i <= 6; ++i)
                 actions.append(QuickAction{QString::number(i),
                                            QStringLiteral("Action %1").arg(i),
                                            {},
                                            {},
                                            QStringLiteral("Do %1").arg(i),
                                            {},
                                            true});
             auto* view = new QuickActionsMenuView(actions, host);
             return Control{view->moreButton(), [view] { return view->isMoreHovered(); }};
         }},
    };
    return table;
}

} // namespace

// The pointer moving onto a chat control shows its hover, and moving away takes it off again.
class ChatHoverTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useOwnSettings(m_dir);
    }

    void hoverFollowsThePointer_data() {
        QTest::addColumn<QString>("control");
        for (const QString& name : controls().keys())
            QTest::newRow(qPrintable(name)) << name;
    }
    void hoverFollowsThePointer() {
        QFETCH(QString, control);
        QWidget window;
        window.resize(600, 120);
        const Control subject = controls()[control](&window);
        // The control, or the row that holds it, away from the window's corner.
        QWidget* placed = subject.target->parentWidget() == &window
                              ? subject.target
                              : subject.target->parentWidget();
        placed->move(20, 40);
        window.show();
        QVERIFY(waitExposed(&window));
        // Back to the corner after the row, also when it fails: the next row's window opens here.
        const auto away = qScopeGuard([&] { QTest::mouseMove(&window, QPoint(5, 5)); });
        QTest::mouseMove(&window, QPoint(5, 5));
        QTRY_VERIFY(!subject.target->underMouse());
        QVERIFY(!subject.showsHover());

        QTest::mouseMove(&window, subject.target->mapTo(&window, subject.target->rect().center()));
        QTRY_VERIFY(subject.showsHover());
        QTest::mouseMove(&window, QPoint(5, 5));
        QTRY_VERIFY(!subject.showsHover());
    }
};

QTEST_MAIN(ChatHoverTest)
#include "ChatHoverTest.moc"
