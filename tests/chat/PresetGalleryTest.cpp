// Every colour preset, solid and glassy, over a light and a dark desktop palette (and, glassy, on
// a desktop whose compositor lets it show through): measured from the drawn pixels, every text of
// the chat and the history panel stands at least 4.5:1 from what lies behind it and every symbol
// there at least 3:1; the text of the other surfaces at least 3:1. The chat's surfaces are its
// chips (the earlier turn's dimmed), answer, input, close button, model menu, toolbar symbols and
// answer actions, and, expanded, the transcript: the user's bubble, the answer's text, quote and
// code block (language, copy button, code) and the input's placeholder. The history panel's are
// "New Chat", the close button, the search field's symbol and placeholder, and each row's title
// and date (the selected row's on the accent, with its delete button). The others are the
// quick-actions menu and its overflow (one action under the pointer, on the accent), the settings
// window's title bar, sidebar (its selected item on the accent) and pane, and the preset's own row
// in the appearance settings. A picture of every combination goes into the gallery.
#include "ChatTestSupport.h"
#include "WindowsTestSupport.h"

#include "chat/FloatingChatExpandedView.h"
#include "chat/FloatingChatHeaderView.h"
#include "chat/FloatingChatInputView.h"
#include "chat/FloatingChatResponseView.h"
#include "chat/FloatingChatToolbarView.h"
#include "chat/GlassChip.h"
#include "chat/HistoryPanelView.h"
#include "chat/HistoryRowView.h"
#include "chat/HistoryWindowController.h"
#include "chat/QuickActionButton.h"
#include "chat/QuickActionsMenuController.h"
#include "chat/QuickActionsMenuView.h"
#include "chat/UserBubbleView.h"
#include "models/AppearanceMode.h"
#include "models/KeyablePanel.h"
#include "models/SettingsKeys.h"
#include "rendering/CodeBlockView.h"
#include "rendering/MarkdownMessageView.h"
#include "rendering/SelectableTextView.h"
#include "settings/FeedbackButton.h"
#include "settings/SettingsView.h"
#include "settings/SidebarItem.h"
#include "settings/UnifiedThemeRow.h"
#include "support/Gallery.h"
#include "theme/ModelMenu.h"
#include "theme/PlainButton.h"
#include "theme/SymbolButton.h"
#include "theme/SymbolLabel.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"

#include <QCursor>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Symbols stand out from what lies behind them at this contrast; the text of the quick-actions
// menu and the settings window is held to it too.
constexpr qreal symbolContrast = 3.0;
// Text of ordinary size reads at this contrast: every text of the chat and the history panel.
constexpr qreal textContrast = 4.5;

// A place where text is drawn: the middle of a widget (or of its left part, or of one line of it),
// away from its edges and corners, where whatever lies around it might show.
struct Spot {
    Spot(const QString& surface, QWidget* widget, qreal widthShare = 1.0, QRect line = {},
         qreal least = symbolContrast)
        : surface(surface), widget(widget), widthShare(widthShare), line(line), least(least) {}

    QString surface;
    QWidget* widget;
    qreal widthShare;
    // The line of text, in the widget; all of it when empty.
    QRect line;
    // The contrast the text keeps at least.
    qreal least;
};

// The window as it stands on the desktop: what it lets through shows the desktop's colour.
QImage shown(QWidget* window, Gallery::Appearance appearance) {
    QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    drawn.setDevicePixelRatio(1.0);
    QImage image(drawn.size(), QImage::Format_ARGB32);
    image.fill(Gallery::desktop(appearance));
    QPainter painter(&image);
    painter.drawImage(0, 0, drawn);
    return image;
}

struct Reading {
    QColor background;
    QColor text;
    qreal contrast = 1;
};

// The area's background is its commonest shade (colours a little apart count as one, so that a
// gradient behind the text has one too), taken as the mean of its pixels; its text is the pixel
// that stands furthest from it (the core of a glyph, where antialiasing leaves the text's own
// colour).
Reading read(const QImage& image, const QRect& area) {
    struct Shade {
        int count = 0;
        qreal red = 0, green = 0, blue = 0;
    };
    QHash<int, Shade> shades;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            Shade& shade =
                shades[(qRed(pixel) >> 4) << 8 | (qGreen(pixel) >> 4) << 4 | qBlue(pixel) >> 4];
            ++shade.count;
            shade.red += qRed(pixel);
            shade.green += qGreen(pixel);
            shade.blue += qBlue(pixel);
        }
    }
    Shade most;
    for (const Shade& shade : std::as_const(shades)) {
        if (shade.count > most.count)
            most = shade;
    }
    Reading reading;
    if (most.count == 0)
        return reading;
    reading.background = QColor(qRound(most.red / most.count), qRound(most.green / most.count),
                                qRound(most.blue / most.count));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const qreal contrast = Gallery::contrast(pixel, reading.background);
            if (contrast > reading.contrast) {
                reading.contrast = contrast;
                reading.text = pixel;
            }
        }
    }
    return reading;
}

// The spot's area in its window: the middle half of the line's height, three pixels in from its
// ends, so that no frame, edge or rounded corner around the text counts as the text.
QRect areaOf(const Spot& spot) {
    QWidget* widget = spot.widget;
    const QRect line = spot.line.isEmpty() ? widget->rect() : spot.line;
    const QRect middle(line.left() + 3, line.top() + line.height() / 4,
                       qRound(line.width() * spot.widthShare) - 6, line.height() / 2);
    return middle.translated(widget->mapTo(widget->window(), QPoint(0, 0)));
}

// The first line of each paragraph of `edit` that shows whole in its viewport, in the viewport.
QList<QRect> firstLines(QTextEdit* edit) {
    QList<QRect> lines;
    const QRect shown = edit->viewport()->visibleRegion().boundingRect();
    const QPoint scrolled(edit->horizontalScrollBar()->value(), edit->verticalScrollBar()->value());
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0 || block.text().trimmed().isEmpty())
            continue;
        const QRect line = layout->lineAt(0)
                               .rect()
                               .translated(layout->position())
                               .toAlignedRect()
                               .translated(-scrolled);
        if (shown.contains(line))
            lines.append(line);
    }
    return lines;
}

// The children of `root` of a type that are shown; one null (which no spot takes) for none.
template <typename Widget> QList<Widget*> shownChildren(QWidget* root) {
    QList<Widget*> shown;
    for (Widget* child : root->findChildren<Widget*>()) {
        if (child->isVisible())
            shown.append(child);
    }
    if (shown.isEmpty())
        shown.append(nullptr);
    return shown;
}

// A stored message of a past conversation.
Message stored(const char* id, const char* role, const QString& content) {
    Message message;
    message.id = QString::fromLatin1(id);
    message.conversation_id = QStringLiteral("c");
    message.role = QString::fromLatin1(role);
    message.content = content;
    return message;
}

// A few past conversations, the second one the chat's current one.
void deliverConversations(WebSocketManager& manager) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 hour = 60 * 60 * 1000;
    QJsonArray list;
    int id = 0;
    for (const auto& [title, age] :
         {std::pair{"Summarise the quarterly report", hour / 6},
          std::pair{"Trip ideas for Lisbon", 3 * hour}, std::pair{"Project plan", 50 * hour}}) {
        const QString number = QString::number(++id);
        list.append(QJsonObject{{"id", number},
                                {"title", QString::fromLatin1(title)},
                                {"created_at", now - age},
                                {"updated_at", now - age}});
    }
    manager.handleMessage(
        QJsonDocument(QJsonObject{{"type", "conversations_list"}, {"conversations", list}})
            .toJson(QJsonDocument::Compact));
    manager.setCurrentConversationId(QStringLiteral("2"));
}

QString fileName(ThemePreset preset, AppearanceMode mode) {
    QString name = toString(preset).toLower().replace(u' ', u'-');
    return QStringLiteral("presets/%1-%2")
        .arg(name,
             mode == AppearanceMode::glassy ? QStringLiteral("glassy") : QStringLiteral("solid"));
}

} // namespace

class PresetGalleryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ChatFixture> m_chat;
    std::unique_ptr<FloatingChatView> m_transcript;
    std::unique_ptr<WebSocketManager> m_menuConnection;
    std::unique_ptr<QuickActionsMenuController> m_menu;
    std::unique_ptr<WebSocketManager> m_historyConnection;
    std::unique_ptr<HistoryWindowController> m_history;
    std::unique_ptr<SettingsView> m_settings;
    std::unique_ptr<QWidget> m_rows;
    QMap<ThemePreset, UnifiedThemeRow*> m_rowOf;
    std::optional<Gallery::Appearance> m_applied;

    QList<QWidget*> windows() const {
        return {m_chat->controller->chatWindow(),
                m_transcript.get(),
                m_menu->menuWindow(),
                m_menu->menuView()->overflowPopover(),
                m_history->historyWindow(),
                m_settings.get(),
                m_rows.get()};
    }

    QList<Spot> spots(ThemePreset preset) const {
        QList<Spot> spots;
        QuickActionsMenuView* menu = m_menu->menuView();
        for (QuickActionButton* button : menu->buttons())
            spots.append(Spot(QStringLiteral("menu"), button));
        for (QuickActionButton* button : menu->overflowButtons())
            spots.append(Spot(button->isHovered() ? QStringLiteral("menu overflow, on the accent")
                                                  : QStringLiteral("menu overflow"),
                              button));
        FloatingChatView* chat = m_chat->view();
        for (GlassChip* chip : chat->headerView()->findChildren<GlassChip*>())
            spots.append(Spot(chip->isSelected() ? QStringLiteral("chat chip")
                                                 : QStringLiteral("chat chip, dimmed"),
                              chip, 1.0, {}, textContrast));
        spots.append(Spot(QStringLiteral("chat answer"), chat->responseView()->answerView(), 1.0,
                          {}, textContrast));
        QTextEdit* input = chat->inputView()->editor();
        spots.append(Spot(QStringLiteral("chat input"), input->viewport(), 1.0,
                          QRect(0, input->cursorRect().top(), input->viewport()->width(),
                                input->cursorRect().height()),
                          textContrast));
        spots.append(Spot(QStringLiteral("chat input close"), chat->inputView()->closeButton()));
        FloatingChatToolbarView* toolbar = chat->toolbarView();
        spots.append(
            Spot(QStringLiteral("chat model menu"), toolbar->modelMenu(), 1.0, {}, textContrast));
        // Typed text lets the send button take its accent.
        for (SymbolButton* button :
             {toolbar->fastModeButton(), toolbar->attachButton(), toolbar->historyButton(),
              toolbar->newChatButton(), toolbar->expandButton(), toolbar->sendButton()})
            spots.append(Spot(QStringLiteral("chat toolbar ") + button->symbol(), button));
        FloatingChatResponseView* response = chat->responseView();
        for (SymbolButton* button :
             {response->copyButton(), response->likeButton(), response->dislikeButton()})
            spots.append(Spot(QStringLiteral("chat answer ") + button->symbol(), button));

        FloatingChatView* transcript = m_transcript.get();
        for (UserBubbleView* bubble : shownChildren<UserBubbleView>(transcript))
            spots.append(Spot(QStringLiteral("transcript bubble"), bubble, 1.0, {}, textContrast));
        for (SelectableTextView* text : shownChildren<SelectableTextView>(transcript)) {
            if (!text) {
                spots.append(Spot(QStringLiteral("transcript answer"), nullptr));
                continue;
            }
            for (const QRect& line : firstLines(text))
                spots.append(Spot(QStringLiteral("transcript answer"), text->viewport(), 1.0, line,
                                  textContrast));
        }
        for (CodeBlockView* code : shownChildren<CodeBlockView>(transcript)) {
            if (!code) {
                spots.append(Spot(QStringLiteral("transcript code block"), nullptr));
                continue;
            }
            spots.append(Spot(QStringLiteral("transcript code language"), code->languageLabel(),
                              1.0, {}, textContrast));
            spots.append(Spot(QStringLiteral("transcript code copy"), code->copyButton(), 1.0, {},
                              textContrast));
            for (const QRect& line : firstLines(code->codeView()))
                spots.append(Spot(QStringLiteral("transcript code"), code->codeView()->viewport(),
                                  1.0, line, textContrast));
        }
        QTextEdit* empty = transcript->inputView()->editor();
        spots.append(Spot(QStringLiteral("transcript placeholder"), empty->viewport(), 1.0,
                          QRect(0, empty->cursorRect().top(), empty->viewport()->width(),
                                empty->cursorRect().height()),
                          textContrast));

        HistoryPanelView* history = m_history->panelView();
        spots.append(Spot(QStringLiteral("history New Chat"), history->newChatButton(), 1.0, {},
                          textContrast));
        spots.append(Spot(QStringLiteral("history close"), history->closeButton()));
        for (SymbolLabel* symbol : history->findChildren<SymbolLabel*>()) {
            if (symbol->isVisible())
                spots.append(Spot(QStringLiteral("history search symbol"), symbol));
        }
        spots.append(Spot(QStringLiteral("history search placeholder"), history->searchField(), 1.0,
                          {}, textContrast));
        for (HistoryRowView* row : history->rows()) {
            const QString selected = row->isSelected() ? QStringLiteral(", selected") : QString();
            spots.append(Spot(QStringLiteral("history title") + selected, row, 1.0,
                              row->titleRect().toAlignedRect(), textContrast));
            spots.append(Spot(QStringLiteral("history date") + selected, row, 1.0,
                              row->dateRect().toAlignedRect(), textContrast));
            if (row->deleteButton()->isVisible())
                spots.append(
                    Spot(QStringLiteral("history delete") + selected, row->deleteButton()));
        }
        spots.append(Spot(QStringLiteral("settings title bar"), m_settings->feedbackButton()));
        spots.append(Spot(QStringLiteral("settings title bar"), m_settings->accountButton()));
        for (SidebarItem* item : m_settings->sidebarItems())
            spots.append(Spot(item->isSelected() ? QStringLiteral("settings sidebar, selected")
                                                 : QStringLiteral("settings sidebar"),
                              item));
        for (ThemedLabel* label : m_settings->currentPane()->findChildren<ThemedLabel*>()) {
            const QString text = label->plainText();
            if (text == QLatin1String("App Behavior") || text == QLatin1String("Launch at Login"))
                spots.append(Spot(QStringLiteral("settings pane"), label));
        }
        // The row's name, left of its swatch.
        spots.append(Spot(QStringLiteral("preset row"), m_rowOf.value(preset), 0.45));
        return spots;
    }

    void apply(Gallery::Appearance appearance) {
        if (m_applied == appearance)
            return;
        Gallery::apply(appearance);
        m_applied = appearance;
    }

private slots:
    void initTestCase() {
        // The pointer away from every window: no control shows its hover.
        QCursor::setPos(1200, 1000);
        apply(Gallery::Appearance::light);
        m_chat = std::make_unique<ChatFixture>();
        QVERIFY(m_chat->start());
        QVERIFY(m_chat->open());
        // Two turns (the earlier one's chip dimmed), a context chip and typed text.
        for (const auto& [question, answer] :
             {std::pair{"What does this function do?", "It reads every key of the file."},
              std::pair{"And when a key is missing?", "It falls back to the defaults."}}) {
            QVERIFY(m_chat->send(QString::fromLatin1(question)));
            const QString id = QString::number(m_chat->session()->messages().size() + 1);
            QVERIFY(m_chat->answer({QString::fromLatin1(answer)}, QStringLiteral("a") + id,
                                   QStringLiteral("u") + id));
        }
        m_chat->controller->show(DetectedContent{DetectedContent::ContentType::text,
                                                 QStringLiteral("int main() { return run(); }"),
                                                 std::nullopt},
                                 QPointF(300, 300));
        m_chat->session()->setInputText(QStringLiteral("Is it safe?"));
        m_chat->view()->responseView()->answerView()->renderNow();
        QTRY_COMPARE(m_chat->view()->headerView()->findChildren<GlassChip*>().size(), 3);

        // The chat expanded, as a conversation from the history shows it: the user's bubble, an
        // answer with a quote and a code block, and the empty input with its placeholder.
        m_transcript = std::make_unique<FloatingChatView>(nullptr);
        m_transcript->setExpanded(true);
        m_transcript->session()->applyLoadedConversation(
            {stored("u1", "user", QStringLiteral("How are the settings read?")),
             stored("a1", "assistant",
                    QStringLiteral("Once, at start:\n\n> A missing key takes its default.\n\n"
                                   "```python\nsettings = load(path)\n"
                                   "name = settings.get(\"name\")\n```"))});
        m_transcript->resize(380, 460);
        m_transcript->show();
        QTRY_VERIFY(!m_transcript->findChildren<UserBubbleView*>().isEmpty());
        QTRY_VERIFY(!m_transcript->findChildren<CodeBlockView*>().isEmpty());
        QCOMPARE(m_transcript->inputView()->inputText(), QString());

        // The menu with more actions than fit, its overflow open.
        m_menuConnection = offlineManager();
        QJsonArray actions;
        for (const char* name :
             {"Explain", "Translate", "Summarize", "Fix grammar", "Shorter", "Reply", "Rewrite"})
            actions.append(QJsonObject{{"id", QString::fromLatin1(name).toLower()},
                                       {"name", QString::fromLatin1(name)},
                                       {"prompt", "p"}});
        m_menuConnection->handleMessage(
            QJsonDocument(QJsonObject{{"type", "quick_actions_list"}, {"actions", actions}})
                .toJson(QJsonDocument::Compact));
        m_menu = std::make_unique<QuickActionsMenuController>();
        m_menu->autoHideIntervalMs = 600000;
        m_menu->wsManager = m_menuConnection.get();
        m_menu->show(QPointF(100, 500));
        QVERIFY(m_menu->menuView()->moreButton());
        sendEnter(m_menu->menuView()->moreButton());
        QVERIFY(m_menu->menuView()->overflowPopover());
        QVERIFY(!m_menu->menuView()->overflowButtons().isEmpty());
        // The pointer on the overflow's first action: its accent fill comes in.
        QuickActionButton* pointed = m_menu->menuView()->overflowButtons().constFirst();
        pointed->setHovered(true);
        GALLERY_SETTLE_VERIFY(pointed->hoverProgress() == 1.0);

        // The history panel with the chat's conversation among its rows.
        m_historyConnection = offlineManager();
        m_history = std::make_unique<HistoryWindowController>();
        m_history->fadeDurationMs = 1;
        m_history->loadingTimeoutMs = 600000;
        m_history->wsManager = m_historyConnection.get();
        m_history->show();
        deliverConversations(*m_historyConnection);
        KeyablePanel* historyWindow = m_history->historyWindow();
        historyWindow->setGeometry(historyWindow->x(), historyWindow->y(), 300, 320);
        QCOMPARE(m_history->panelView()->content(), HistoryPanelView::Content::list);
        GALLERY_SETTLE_VERIFY(historyWindow->windowOpacity() == 1.0);

        m_settings = std::make_unique<SettingsView>(nullptr, [] {});
        m_settings->show();
        QCOMPARE(m_settings->selectedTab(), QStringLiteral("general"));

        // The rows of the appearance settings, each in its own preset's colours.
        m_rows = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(m_rows.get());
        for (ThemePreset preset : allThemePresets) {
            auto* row = new UnifiedThemeRow(preset, false);
            column->addWidget(row);
            m_rowOf.insert(preset, row);
        }
        m_rows->setFixedWidth(320);
        m_rows->show();
        for (QWidget* window : windows())
            QVERIFY(waitExposed(window));
    }

    void cleanupTestCase() {
        for (QWidget* window : windows()) {
            if (window)
                Gallery::present(window, Gallery::Desktop::plain);
        }
        m_menu.reset();
        m_history.reset();
        m_historyConnection.reset();
        m_settings.reset();
        m_rows.reset();
        m_transcript.reset();
        m_chat.reset();
    }

    void textIsReadable_data() {
        QTest::addColumn<Gallery::Appearance>("appearance");
        QTest::addColumn<ThemePreset>("preset");
        QTest::addColumn<AppearanceMode>("mode");
        QTest::addColumn<Gallery::Desktop>("desktop");
        for (Gallery::Appearance appearance : Gallery::appearances()) {
            for (ThemePreset preset : allThemePresets) {
                const QString name =
                    QStringLiteral("%1 on %2").arg(toString(preset), Gallery::name(appearance));
                QTest::addRow("%s, solid", qPrintable(name))
                    << appearance << preset << AppearanceMode::solid << Gallery::Desktop::plain;
                QTest::addRow("%s, glassy", qPrintable(name))
                    << appearance << preset << AppearanceMode::glassy << Gallery::Desktop::plain;
                QTest::addRow("%s, glassy, compositor", qPrintable(name))
                    << appearance << preset << AppearanceMode::glassy
                    << Gallery::Desktop::compositor;
            }
        }
    }

    void textIsReadable() {
        QFETCH(Gallery::Appearance, appearance);
        QFETCH(ThemePreset, preset);
        QFETCH(AppearanceMode, mode);
        QFETCH(Gallery::Desktop, desktop);
        apply(appearance);
        SettingsStore& store = SettingsStore::shared();
        store.setValue(SettingsKeys::appearancePreset, toString(preset));
        store.setValue(SettingsKeys::appearanceMode, toString(mode));
        ThemeManager::shared().reloadFromDefaults();
        QCOMPARE(toString(ThemeManager::shared().preset()), toString(preset));
        for (QWidget* window : windows())
            Gallery::present(window, desktop);

        // A new look may lay the windows out again: the text shows once every place has its size.
        const QList<Spot> places = spots(preset);
        for (const Spot& spot : places) {
            QVERIFY2(spot.widget && spot.widget->isVisible(), qPrintable(spot.surface));
            QTRY_VERIFY2_WITH_TIMEOUT(areaOf(spot).isValid(), qPrintable(spot.surface), 30000);
        }
        QHash<QWidget*, QImage> images;
        for (QWidget* window : windows())
            images.insert(window, shown(window, appearance));
        QStringList unreadable;
        for (const Spot& spot : places) {
            const Reading reading = read(images.value(spot.widget->window()), areaOf(spot));
            if (reading.contrast < spot.least)
                unreadable << QStringLiteral("%1: %2 on %3 (%4:1)")
                                  .arg(spot.surface, reading.text.name(), reading.background.name())
                                  .arg(reading.contrast, 0, 'f', 2);
        }

        // One picture of the whole look: the chat, expanded and not, the menu with its overflow
        // beside them, the settings window, the preset rows and the history panel.
        QuickActionsMenuView* menu = m_menu->menuView();
        const QRect menuBounds =
            m_menu->menuWindow()->geometry() | menu->overflowPopover()->geometry();
        const QSize chat = m_chat->controller->chatWindow()->size();
        const QSize transcript = m_transcript->size();
        const int gap = 16;
        QWidget* history = m_history->historyWindow();
        const int top = std::max({chat.height(), transcript.height(), menuBounds.height()});
        const int width =
            qMax(chat.width() + gap + transcript.width() + gap + menuBounds.width(),
                 m_settings->width() + gap + m_rows->width() + gap + history->width());
        const int height =
            top + gap + std::max({m_settings->height(), m_rows->height(), history->height()});
        QImage sheet(width, height, QImage::Format_ARGB32);
        sheet.fill(Gallery::desktop(appearance));
        {
            QPainter painter(&sheet);
            painter.drawImage(0, 0, images.value(m_chat->controller->chatWindow()));
            painter.drawImage(chat.width() + gap, 0, images.value(m_transcript.get()));
            const QPoint menuAt(chat.width() + gap + transcript.width() + gap, 0);
            for (QWidget* window : {m_menu->menuWindow(), menu->overflowPopover()})
                painter.drawImage(menuAt + window->geometry().topLeft() - menuBounds.topLeft(),
                                  images.value(window));
            const int below = top + gap;
            painter.drawImage(0, below, images.value(m_settings.get()));
            painter.drawImage(m_settings->width() + gap, below, images.value(m_rows.get()));
            painter.drawImage(m_settings->width() + gap + m_rows->width() + gap, below,
                              images.value(history));
        }
        QLabel picture;
        picture.setPixmap(QPixmap::fromImage(sheet));
        picture.setFixedSize(sheet.size());
        QString why;
        QVERIFY2(Gallery::save(&picture, fileName(preset, mode), appearance, &why, {}, desktop),
                 qPrintable(why));

        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(PresetGalleryTest)
#include "PresetGalleryTest.moc"
