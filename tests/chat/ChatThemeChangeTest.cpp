#include "chat/FloatingChatExpandedView.h"
#include "chat/FloatingChatInputView.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatToolbarView.h"
#include "chat/GlassChip.h"
#include "chat/HistoryPanelView.h"
#include "chat/HistoryRowView.h"
#include "chat/QuickActionButton.h"
#include "chat/QuickActionsMenuView.h"
#include "chat/TooltipView.h"
#include "chat/UserBubbleView.h"
#include "models/QuickAction.h"
#include "models/SharedSettings.h"
#include "theme/SymbolButton.h"
#include "theme/ThemeManager.h"

#include "WindowsTestSupport.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace {

// What a view shows of the theme, as text that compares and prints well.
QString picture(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QByteArray bits(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return QStringLiteral("%1x%2 %3")
        .arg(image.width())
        .arg(image.height())
        .arg(QString::fromLatin1(QCryptographicHash::hash(bits, QCryptographicHash::Md5).toHex()));
}

QString color(const QWidget* widget, QPalette::ColorRole role) {
    return widget->palette().color(role).name(QColor::HexArgb);
}

QString margins(const QLayout* layout) {
    const QMargins m = layout->contentsMargins();
    return QStringLiteral("%1 %2 %3 %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
}

QString size(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// One kind of chat view: how to make it, and what of the theme it shows.
struct Subject {
    std::function<QWidget*()> make;
    std::function<QStringList(QWidget*)> probe;
};

template <typename View> View* as(QWidget* widget) {
    return static_cast<View*>(widget);
}

const QMap<QString, Subject>& subjects() {
    static const QMap<QString, Subject> table{
        {QStringLiteral("input"),
         {[] { return new FloatingChatInputView; },
          [](QWidget* widget) {
              auto* view = as<FloatingChatInputView>(widget);
              return QStringList{color(view->editor(), QPalette::Text),
                                 color(view->editor(), QPalette::PlaceholderText),
                                 view->editor()->font().toString(), margins(view->layout()),
                                 picture(view->closeButton())};
          }}},
        {QStringLiteral("expanded"),
         {[] {
              auto* view = new FloatingChatExpandedView;
              view->setState({}, true, QString(), QStringLiteral("Thinking..."));
              return view;
          },
          [](QWidget* widget) {
              auto* view = as<FloatingChatExpandedView>(widget);
              return QStringList{color(view->activityLabel(), QPalette::WindowText),
                                 view->activityLabel()->font().toString(),
                                 view->verticalScrollBar()->styleSheet()};
          }}},
        {QStringLiteral("response"),
         {[] {
              auto* view = new FloatingChatResponseView;
              ChatMessage turn;
              turn.userPrompt = QStringLiteral("q");
              turn.aiResponse = QStringLiteral("An answer.");
              turn.isLiked = false;
              view->setState({QString(),
                              *turn.aiResponse,
                              false,
                              std::nullopt,
                              QStringLiteral("Thinking..."),
                              0,
                              {turn}});
              return view;
          },
          [](QWidget* widget) {
              auto* view = as<FloatingChatResponseView>(widget);
              return QStringList{color(view->activityLabel(), QPalette::WindowText),
                                 view->activityLabel()->font().toString(),
                                 view->errorLabel()->font().toString(),
                                 view->verticalScrollBar()->styleSheet(),
                                 picture(view->copyButton()),
                                 picture(view->likeButton()),
                                 picture(view->dislikeButton())};
          }}},
        {QStringLiteral("toolbar"),
         {[] { return new FloatingChatToolbarView; },
          [](QWidget* widget) {
              auto* view = as<FloatingChatToolbarView>(widget);
              return QStringList{picture(view->attachButton()), picture(view->historyButton()),
                                 picture(view->expandButton()), picture(view->sendButton()),
                                 picture(view->fastModeButton())};
          }}},
        {QStringLiteral("history panel"),
         {[] { return new HistoryPanelView(nullptr); },
          [](QWidget* widget) {
              auto* view = as<HistoryPanelView>(widget);
              return QStringList{margins(view->closeButton()->parentWidget()->layout()),
                                 size(view->newChatButton()->sizeHint()),
                                 picture(view->closeButton())};
          }}},
        {QStringLiteral("history row"),
         {[] {
              Conversation conversation;
              conversation.id = QStringLiteral("c1");
              conversation.title = QStringLiteral("Trip ideas");
              return new HistoryRowView(conversation);
          },
          [](QWidget* widget) {
              return QStringList{picture(as<HistoryRowView>(widget)->deleteButton())};
          }}},
        {QStringLiteral("quick actions"),
         {[] {
              // Inside a see-through window, where its corners are round.
              auto* view = new QuickActionsMenuView(
                  {QuickAction{
                       QStringLiteral("chat"), QStringLiteral("Chat"), {}, {}, {}, {}, false},
                   QuickAction{QStringLiteral("x"),
                               QStringLiteral("Explain"),
                               {},
                               {},
                               QStringLiteral("Explain"),
                               {},
                               true}});
              view->setAttribute(Qt::WA_TranslucentBackground);
              return view;
          },
          [](QWidget* widget) {
              // The theme's corner radius shows in the clip of a hovered action's fill.
              QuickActionButton* button = as<QuickActionsMenuView>(widget)->buttons().first();
              sendEnter(button);
              const bool hovered = QTest::qWaitFor([&] { return button->hoverProgress() == 1.0; },
                                                   Patience::eventMs);
              return QStringList{hovered ? QStringLiteral("hovered") : QStringLiteral("fading"),
                                 picture(widget)};
          }}},
        {QStringLiteral("chip"),
         {[] { return new GlassChip(QStringLiteral("Selection"), QStringLiteral("doc"), false); },
          [](QWidget* widget) {
              return QStringList{size(widget->sizeHint()), picture(widget)};
          }}},
        {QStringLiteral("tooltip"),
         {[] {
              auto* view = new TooltipView;
              view->setText(QStringLiteral("What does this function do?"));
              return view;
          },
          [](QWidget* widget) {
              return QStringList{size(widget->sizeHint()), picture(widget)};
          }}},
        {QStringLiteral("bubble"),
         {[] { return new UserBubbleView(QStringLiteral("What does this function do?")); },
          [](QWidget* widget) {
              return QStringList{size(widget->sizeHint()), picture(widget)};
          }}},
    };
    return table;
}

// As the appearance settings do it: the settings are written, then the theme reloads them.
void switchTheme(ThemePreset preset, double radius) {
    appearancePresetSetting = toString(preset);
    appearanceBorderRadiusSetting = radius;
    ThemeManager::shared().reloadFromDefaults();
}

std::unique_ptr<QWidget> shown(QWidget* view) {
    std::unique_ptr<QWidget> owned(view);
    view->resize(view->sizeHint().expandedTo(QSize(120, 40)));
    view->show();
    QCoreApplication::processEvents();
    return owned;
}

} // namespace

// A chat view made before a theme change looks, after it, exactly like one made after it.
class ChatThemeChangeTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useOwnSettings(m_dir);
    }

    void viewsFollowTheTheme_data() {
        QTest::addColumn<QString>("subject");
        for (const QString& name : subjects().keys())
            QTest::newRow(qPrintable(name)) << name;
    }
    void viewsFollowTheTheme() {
        QFETCH(QString, subject);
        const Subject& kind = subjects()[subject];
        switchTheme(ThemePreset::tovixwhite, 12);
        const std::unique_ptr<QWidget> existing = shown(kind.make());
        const QStringList before = kind.probe(existing.get());

        switchTheme(ThemePreset::cyberpunk, 24);
        const std::unique_ptr<QWidget> fresh = shown(kind.make());
        existing->resize(fresh->size());
        // Any fade under way runs to its end in both.
        QTRY_COMPARE(kind.probe(existing.get()), kind.probe(fresh.get()));
        // The new theme shows at all.
        QVERIFY(kind.probe(existing.get()) != before);
    }
};

QTEST_MAIN(ChatThemeChangeTest)
#include "ChatThemeChangeTest.moc"
