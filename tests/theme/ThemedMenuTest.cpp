#include "ThemeTestSupport.h"

#include "models/AIProvider.h"
#include "platform/SecretStore.h"
#include "theme/CustomMenu.h"
#include "theme/MenuOptionRow.h"
#include "theme/ModelMenu.h"

#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// ModelMenu and CustomMenu behave alike; each case runs for both.
class ThemedMenuTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void flavours_data();
    void opensWithEveryEntry_data() { flavours_data(); }
    void opensWithEveryEntry();
    void offersTheCatalogue_data();
    void offersTheCatalogue();
    void choosingARow_data();
    void choosingARow();
    void clickOnTriggerClosesTheList_data() { flavours_data(); }
    void clickOnTriggerClosesTheList();
    void selectionNotInTheList_data() { flavours_data(); }
    void selectionNotInTheList();
    void listSizes_data();
    void listSizes();
    void menuGoesWhileItsListIsOpen();
    void borderFollowsHover();
    void chevronPlacement_data() { flavours_data(); }
    void chevronPlacement();
    void looksThemed_data() { flavours_data(); }
    void looksThemed();

private:
    QTemporaryDir m_dir;
};

namespace {

struct Fixture {
    Backdrop window{Qt::black};
    ThemedMenu* menu;

    Fixture(bool model, const QStringList& entries, const QString& selected) {
        window.resize(400, 400);
        if (model) {
            auto* m = new ModelMenu(&window);
            m->setModels(entries);
            menu = m;
        } else {
            auto* m = new CustomMenu(&window);
            m->setOptions(entries);
            menu = m;
        }
        menu->setSelectedOption(selected);
        menu->setShowBorder(true);
        menu->move(40, 340);
        menu->resize(menu->sizeHint());
        window.show();
    }

    void clickTrigger() { QTest::mouseClick(menu, Qt::LeftButton, {}, menu->rect().center()); }
};

const QStringList gemini{"Gemini 2.5 Flash", "Gemini 2.5 Flash Lite", "Gemini 2.5 Pro",
                         "Gemini 2.0 Flash"};

} // namespace

void ThemedMenuTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
}

void ThemedMenuTest::init() {
    resetAppearance();
}

void ThemedMenuTest::flavours_data() {
    QTest::addColumn<bool>("model");
    QTest::newRow("model menu") << true;
    QTest::newRow("custom menu") << false;
}

void ThemedMenuTest::opensWithEveryEntry() {
    QFETCH(bool, model);
    Fixture f(model, gemini, QStringLiteral("Gemini 2.5 Pro"));
    QVERIFY(waitExposed(&f.window));
    QVERIFY(!f.menu->isPopoverPresented());
    f.clickTrigger();
    QVERIFY(f.menu->isPopoverPresented());
    QStringList titles;
    QStringList marked;
    for (MenuOptionRow* row : f.menu->rows()) {
        titles << row->title();
        if (row->isSelected())
            marked << row->title();
    }
    QCOMPARE(titles, gemini);
    QCOMPARE(marked, QStringList{"Gemini 2.5 Pro"});
}

void ThemedMenuTest::offersTheCatalogue_data() {
    QTest::addColumn<bool>("ownKeys");
    QTest::addColumn<QString>("anthropicKey");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("pick");
    QStringList everything;
    for (AIProvider provider : AIProvider::allCases())
        everything += provider.models();
    QCOMPARE(everything.size(), 59);
    QCOMPARE(everything.last(), QStringLiteral("lmstudio:local-model"));
    const QStringList anthropic{"Claude 3.5 Sonnet", "Claude 3.5 Haiku",  "Claude 3.7 Sonnet",
                                "Claude Sonnet 4",   "Claude Sonnet 4.5", "Claude Opus 4",
                                "Claude Opus 4.1",   "Claude Opus 4.5",   "Claude Haiku 4.5",
                                "Claude Opus 4.6"};
    QTest::newRow("every provider") << false << QString() << everything << 58;
    QTest::newRow("own Anthropic key") << true << "sk-test" << anthropic << 4;
    QTest::newRow("own keys, none saved")
        << true << QString()
        << QStringList{"Gemini 2.5 Flash",    "Gemini 2.5 Flash Lite", "Gemini 2.5 Pro",
                       "Gemini 2.0 Flash",    "Gemini 2.0 Flash Lite", "Gemini 3 Flash",
                       "Gemini 3 Pro Preview"}
        << 6;
}

void ThemedMenuTest::offersTheCatalogue() {
    QFETCH(bool, ownKeys);
    QFETCH(QString, anthropicKey);
    QFETCH(QStringList, expected);
    QFETCH(int, pick);
    InMemorySecretStore secrets;
    SecretStore::setShared(&secrets);
    const auto restore = qScopeGuard([] { SecretStore::setShared(nullptr); });
    SettingsStore::shared().setValue(SettingsKeys::byokEnabled, ownKeys);
    if (!anthropicKey.isEmpty())
        secrets.setValue(AIProvider(AIProvider::anthropic).apiKeyKey(), anthropicKey);

    Fixture f(true, AIProvider::availableModelNames(), QStringLiteral("Gemini 2.5 Flash"));
    QVERIFY(waitExposed(&f.window));
    QStringList reported;
    f.menu->onSelect = [&](const QString& name) { reported << name; };
    f.clickTrigger();
    QStringList offered;
    for (MenuOptionRow* row : f.menu->rows())
        offered << row->title();
    QCOMPARE(offered, expected);

    MenuOptionRow* target = f.menu->rows().at(pick);
    f.menu->popover()->findChild<QScrollArea*>()->ensureWidgetVisible(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    QCOMPARE(reported, QStringList{expected.at(pick)});
    QCOMPARE(f.menu->selectedOption(), expected.at(pick));
}

void ThemedMenuTest::choosingARow_data() {
    QTest::addColumn<bool>("model");
    QTest::addColumn<int>("row");
    QTest::newRow("model menu, another model") << true << 3;
    QTest::newRow("model menu, the chosen model") << true << 0;
    QTest::newRow("custom menu, another option") << false << 1;
    QTest::newRow("custom menu, the chosen option") << false << 0;
}

void ThemedMenuTest::choosingARow() {
    QFETCH(bool, model);
    QFETCH(int, row);
    Fixture f(model, gemini, gemini.first());
    QVERIFY(waitExposed(&f.window));
    QStringList reported;
    bool openDuringCallback = true;
    QString selectedDuringCallback;
    f.menu->onSelect = [&](const QString& name) {
        reported << name;
        openDuringCallback = f.menu->isPopoverPresented();
        selectedDuringCallback = f.menu->selectedOption();
    };
    f.clickTrigger();
    QVERIFY(waitExposed(f.menu->popover()));
    MenuOptionRow* target = f.menu->rows().at(row);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    QCOMPARE(reported, QStringList{gemini.at(row)});
    QVERIFY(!openDuringCallback);
    QCOMPARE(selectedDuringCallback, gemini.at(row));
    QCOMPARE(f.menu->selectedOption(), gemini.at(row));
}

void ThemedMenuTest::clickOnTriggerClosesTheList() {
    QFETCH(bool, model);
    Fixture f(model, gemini, gemini.first());
    QVERIFY(waitExposed(&f.window));
    QSignalSpy presented(f.menu, &ThemedMenu::popoverPresentedChanged);
    f.clickTrigger();
    f.clickTrigger();
    QCOMPARE(presented.count(), 2);
    QVERIFY(!f.menu->isPopoverPresented());
}

void ThemedMenuTest::selectionNotInTheList() {
    QFETCH(bool, model);
    Fixture f(model, gemini, QStringLiteral("GPT-5"));
    QVERIFY(waitExposed(&f.window));
    f.clickTrigger();
    for (MenuOptionRow* row : f.menu->rows())
        QVERIFY(!row->isSelected());
    QCOMPARE(f.menu->selectedOption(), QStringLiteral("GPT-5"));
}

void ThemedMenuTest::listSizes_data() {
    QTest::addColumn<bool>("model");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("minimumWidth");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("model menu, empty") << true << 0 << 200 << false;
    QTest::newRow("model menu, fifty") << true << 50 << 200 << true;
    QTest::newRow("custom menu, short") << false << 3 << 160 << false;
    QTest::newRow("custom menu, fifty") << false << 50 << 160 << true;
}

void ThemedMenuTest::listSizes() {
    QFETCH(bool, model);
    QFETCH(int, count);
    QFETCH(int, minimumWidth);
    QFETCH(bool, scrolls);
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries << QStringLiteral("M%1").arg(i);
    Fixture f(model, entries, entries.value(count - 1));
    QVERIFY(waitExposed(&f.window));
    f.clickTrigger();
    QWidget* popover = f.menu->popover();
    QVERIFY(popover);
    QVERIFY(waitExposed(popover));
    QVERIFY(popover->width() >= minimumWidth);
    if (!model)
        QVERIFY(popover->width() < ModelMenu::minimumPopoverWidth);
    if (count == 0)
        QCOMPARE(popover->height(), 2 * ThemedMenu::popoverPadding);
    auto* scroll = popover->findChild<QScrollArea*>();
    QVERIFY(scroll);
    if (scrolls) {
        QCOMPARE(popover->height(), ThemedMenu::maximumPopoverHeight);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // The chosen (last) row stays marked.
        QVERIFY(f.menu->rows().last()->isSelected());
    } else {
        QVERIFY(popover->height() < ThemedMenu::maximumPopoverHeight);
    }
}

void ThemedMenuTest::menuGoesWhileItsListIsOpen() {
    auto f = std::make_unique<Fixture>(true, gemini, gemini.first());
    QVERIFY(waitExposed(&f->window));
    f->clickTrigger();
    QPointer<QWidget> popover = f->menu->popover();
    QVERIFY(popover);
    f.reset();
    QVERIFY(!popover);
}

void ThemedMenuTest::borderFollowsHover() {
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, QStringLiteral("Inferno"));
    ThemeManager::shared().reloadFromDefaults();
    Fixture f(true, gemini, gemini.first());
    QVERIFY(waitExposed(&f.window));
    QCOMPARE(f.menu->outlineColor(), ThemedControlFrame::hairlineColor());
    QTest::mouseMove(f.menu, f.menu->rect().center());
    QTRY_VERIFY(f.menu->isHovered());
    QColor halfAccent(0xEF, 0x44, 0x44);
    halfAccent.setAlphaF(0.5f);
    QCOMPARE(f.menu->outlineColor(), halfAccent);
    f.menu->setShowBorder(false);
    QVERIFY(!f.menu->outlineColor().isValid());
}

void ThemedMenuTest::chevronPlacement() {
    QFETCH(bool, model);
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, QStringLiteral("Tovix Dark"));
    ThemeManager::shared().reloadFromDefaults();
    Fixture f(model, {QStringLiteral("Low")}, QStringLiteral("Low"));
    f.menu->setShowBorder(false);
    f.menu->resize(300, f.menu->sizeHint().height());
    QVERIFY(waitExposed(&f.window));
    const QImage shot = screenshot(f.menu);
    // Does anything light (the white chevron) show in the columns just inside the trailing
    // padding?
    bool drawn = false;
    for (int x = 300 - 12 - 10; x < 300 - 12; ++x) {
        for (int y = 0; y < shot.height(); ++y)
            drawn = drawn || shot.pixelColor(x, y).lightness() > 100;
    }
    QCOMPARE(drawn, !model);
}

void ThemedMenuTest::looksThemed() {
    QFETCH(bool, model);
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, QStringLiteral("Vaporwave"));
    SettingsStore::shared().setValue(SettingsKeys::appearanceBackgroundColor,
                                     QStringLiteral("#00FF00"));
    ThemeManager::shared().reloadFromDefaults();
    Fixture f(model, gemini, gemini.at(1));
    QVERIFY(waitExposed(&f.window));

    // Trigger: the stored custom background at 10 %, whatever the preset.
    const QImage trigger = screenshot(&f.window);
    const QPoint inside = f.menu->pos() + QPoint(4, f.menu->height() / 2);
    QVERIFY2(
        near(trigger.pixelColor(inside), blended(Qt::black, ThemeManager::shared().controlTint())),
        qPrintable(trigger.pixelColor(inside).name()));

    // Popover: the preset's background; the chosen row on the accent colour.
    f.clickTrigger();
    QWidget* popover = f.menu->popover();
    QVERIFY(waitExposed(popover));
    const QImage list = screenshot(popover);
    const QColor background(0x1B, 0x00, 0x36);
    QVERIFY2(near(list.pixelColor(1, popover->height() / 2), background),
             qPrintable(list.pixelColor(1, popover->height() / 2).name()));
    MenuOptionRow* chosen = f.menu->rows().at(1);
    const QPoint inRow = chosen->mapTo(popover, QPoint(3, chosen->height() / 2));
    QVERIFY2(near(list.pixelColor(inRow), QColor(0xFF, 0x71, 0xCE)),
             qPrintable(list.pixelColor(inRow).name()));
    MenuOptionRow* other = f.menu->rows().at(2);
    const QPoint inOther = other->mapTo(popover, QPoint(3, other->height() / 2));
    QVERIFY(near(list.pixelColor(inOther), background));
}

QTEST_MAIN(ThemedMenuTest)
#include "ThemedMenuTest.moc"
