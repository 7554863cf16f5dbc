#include "ThemeTestSupport.h"

#include "theme/PlainButton.h"
#include "theme/Theme.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

// The one plain button: its states (hovered, pressed, disabled, focused from the keyboard, busy)
// as they are drawn, its label's layout, and the spinner on Qt's animation clock.
class PlainButtonTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void states_data();
    void states();
    void focusRingOnlyFromTheKeyboard();
    void clickTakesNoFocus();
    void busySpinnerReplacesTheLabel();
    void busySpinnerBesideTheText();
    void spinnerTurnsOnTheAnimationClockWhileShown();
    void labelSize_data();
    void labelSize();
    void squeezedTextStaysInsideThePadding();
    void roundButton();
    void decorativeLetsClicksThrough();
    void lookFollowsTheTheme();

private:
    QTemporaryDir m_dir;
};

enum class State {
    idle,
    hovered,
    pressed,
    disabled,
    disabledBusy,
    disabledBusyBesideText,
    disabledKeepingLook
};
Q_DECLARE_METATYPE(State)

namespace {

const QColor backdrop(Qt::white);
const QColor fill(Qt::blue);
const QColor hoveredFill(Qt::green);
const QColor content(Qt::red);

// A button on a white window: blue, green while hovered, red text, square corners.
struct Fixture {
    Backdrop window{backdrop};
    PlainButton* button;

    explicit Fixture(const QString& text = QStringLiteral("Send")) {
        window.resize(200, 80);
        button = new PlainButton(text, &window);
        button->setPadding(12, 6);
        button->setLook([](const PlainButton& b) {
            return PlainButton::Look{.fill = b.isHovered() ? hoveredFill : fill,
                                     .content = content};
        });
        button->setGeometry(10, 10, 120, 40);
        window.show();
    }

    QImage picture() { return screenshot(&window); }
    QColor at(int x, int y) { return picture().pixelColor(button->pos() + QPoint(x, y)); }
    QImage buttonPicture() { return picture().copy(button->geometry()); }
};

void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &enter);
}

QString describe(const QColor& color) {
    return color.name(QColor::HexArgb);
}

} // namespace

void PlainButtonTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    StepClock::installed();
}

void PlainButtonTest::init() {
    resetAppearance();
}

void PlainButtonTest::states_data() {
    QTest::addColumn<State>("state");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("idle") << State::idle << fill;
    QTest::newRow("hovered: the look is asked again") << State::hovered << hoveredFill;
    QTest::newRow("pressed: dimmed")
        << State::pressed << blended(backdrop, Theme::faded(fill, PlainButton::pressedOpacity));
    QTest::newRow("disabled: at half opacity")
        << State::disabled << blended(backdrop, Theme::faded(fill, 0.5));
    QTest::newRow("disabled and busy: the spinner alone is enough") << State::disabledBusy << fill;
    QTest::newRow("disabled and busy beside the text: dimmed")
        << State::disabledBusyBesideText << blended(backdrop, Theme::faded(fill, 0.5));
    QTest::newRow("disabled keeping its look") << State::disabledKeepingLook << fill;
}

// The fill well away from the label, as drawn in each state.
void PlainButtonTest::states() {
    QFETCH(State, state);
    QFETCH(QColor, expected);
    Fixture f;
    QVERIFY(waitExposed(&f.window));
    switch (state) {
    case State::idle:
        break;
    case State::hovered:
        hover(f.button);
        break;
    case State::pressed:
        f.button->setDown(true);
        break;
    case State::disabledKeepingLook:
        f.button->setDisabledOpacity(1.0);
        f.button->setEnabled(false);
        break;
    case State::disabledBusyBesideText:
        f.button->setBusyHidesText(false);
        [[fallthrough]];
    case State::disabledBusy:
        f.button->setBusy(true);
        f.button->setEnabled(false);
        break;
    case State::disabled:
        f.button->setEnabled(false);
        break;
    }
    const QColor drawn = f.at(5, 20);
    QVERIFY2(near(drawn, expected), qPrintable(describe(drawn) + " != " + describe(expected)));
}

void PlainButtonTest::focusRingOnlyFromTheKeyboard() {
    Fixture f;
    auto* second = new PlainButton(QStringLiteral("Next"), &f.window);
    second->setGeometry(10, 55, 60, 20);
    second->show();
    f.window.activateWindow();
    QVERIFY(waitActive(&f.window));
    f.button->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(f.button->hasFocus());
    QVERIFY(!f.button->showsFocusRing());
    QVERIFY2(near(f.at(0, 20), fill), qPrintable(describe(f.at(0, 20))));

    // Tab on and back: the focus now comes from the keyboard.
    QTest::keyClick(&f.window, Qt::Key_Tab);
    QTRY_VERIFY(second->hasFocus());
    QTest::keyClick(&f.window, Qt::Key_Backtab);
    QTRY_VERIFY(f.button->hasFocus());
    QVERIFY(f.button->showsFocusRing());
    const QColor ring = blended(fill, Theme::accent(0.6));
    QVERIFY2(near(f.at(0, 20), ring, 12), qPrintable(describe(f.at(0, 20))));
    // Inside the ring the fill is as before.
    QVERIFY(near(f.at(5, 20), fill));

    second->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(!f.button->hasFocus());
    QVERIFY(!f.button->showsFocusRing());
    QVERIFY(near(f.at(0, 20), fill));
}

void PlainButtonTest::clickTakesNoFocus() {
    Fixture f;
    f.window.activateWindow();
    QVERIFY(waitActive(&f.window));
    f.button->clearFocus();
    QSignalSpy clicked(f.button, &QAbstractButton::clicked);
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!f.button->hasFocus());
    QCOMPARE(f.button->focusPolicy(), Qt::TabFocus);
}

// By default the spinner stands alone in the label's place: the text is gone (the picture no
// longer depends on it) and the button keeps its size.
void PlainButtonTest::busySpinnerReplacesTheLabel() {
    Fixture f;
    f.button->setSymbol(QStringLiteral("plus"), 12);
    QVERIFY(waitExposed(&f.window));
    const QSize idleSize = f.button->sizeHint();
    const QImage idle = f.buttonPicture();

    f.button->setBusy(true);
    QVERIFY(f.button->isBusy());
    QCOMPARE(f.button->sizeHint(), idleSize);
    const QImage busy = f.buttonPicture();
    QVERIFY(busy != idle);
    f.button->setText(QStringLiteral("Sand"));
    QCOMPARE(f.buttonPicture(), busy);
    // The spinner is drawn in the content colour, in the middle.
    bool red = false;
    const QImage shot = f.buttonPicture();
    for (int x = 50; x < 70; ++x) {
        for (int y = 10; y < 30; ++y)
            red = red || (shot.pixelColor(x, y).red() > 128 && shot.pixelColor(x, y).blue() < 200);
    }
    QVERIFY(red);

    f.button->setBusy(false);
    QCOMPARE(f.button->sizeHint(), idleSize);
    f.button->setText(QStringLiteral("Send"));
    QCOMPARE(f.buttonPicture(), idle);
}

// Beside its text the spinner takes the symbol's place; the text stays.
void PlainButtonTest::busySpinnerBesideTheText() {
    Fixture f;
    f.button->setSymbol(QStringLiteral("bolt.fill"), 12);
    f.button->setSpinnerSize(12);
    f.button->setBusyHidesText(false);
    QVERIFY(waitExposed(&f.window));
    const QSize idleSize = f.button->sizeHint();
    const QImage idle = f.buttonPicture();
    f.button->setBusy(true);
    QCOMPARE(f.button->sizeHint(), idleSize);
    const QImage busy = f.buttonPicture();
    QVERIFY(busy != idle);
    f.button->setText(QStringLiteral("Sand"));
    QVERIFY(f.buttonPicture() != busy);
}

void PlainButtonTest::spinnerTurnsOnTheAnimationClockWhileShown() {
    Fixture f;
    QVERIFY(waitExposed(&f.window));
    QVERIFY(!f.button->isSpinning());
    f.button->setBusy(true);
    QVERIFY(f.button->isSpinning());
    const QImage first = f.buttonPicture();
    // Time passes, the animation clock stands: the same picture.
    QTest::qWait(120);
    QCOMPARE(f.buttonPicture(), first);
    // The clock moves a quarter turn: the arc moved.
    StepClock::installed().run(225);
    QVERIFY(f.buttonPicture() != first);

    f.window.hide();
    QVERIFY(!f.button->isSpinning());
    f.window.show();
    QVERIFY(waitExposed(&f.window));
    QVERIFY(f.button->isSpinning());
    f.button->setBusy(false);
    QVERIFY(!f.button->isSpinning());
}

void PlainButtonTest::labelSize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("symbol");
    QTest::addColumn<qreal>("minimumWidth");
    QTest::addColumn<bool>("busyBesideText");
    QTest::addColumn<qreal>("spinner");
    QTest::addColumn<qreal>("labelWidth");  // beyond the text's advance
    QTest::addColumn<qreal>("labelHeight"); // 0: the text's line
    QTest::newRow("text") << "Send" << 0.0 << 0.0 << false << 0.0 << 0.0 << 0.0;
    QTest::newRow("symbol and text, 4 apart")
        << "Send" << 12.0 << 0.0 << false << 0.0 << 16.0 << 0.0;
    QTest::newRow("symbol only") << "" << 20.0 << 0.0 << false << 0.0 << 20.0 << 20.0;
    QTest::newRow("at least the minimum width")
        << "Send" << 0.0 << 200.0 << false << 0.0 << -1.0 << 0.0;
    QTest::newRow("busy beside the text, spinner larger than the symbol")
        << "Send" << 12.0 << 0.0 << true << 30.0 << 34.0 << 30.0;
}

void PlainButtonTest::labelSize() {
    QFETCH(QString, text);
    QFETCH(qreal, symbol);
    QFETCH(qreal, minimumWidth);
    QFETCH(bool, busyBesideText);
    QFETCH(qreal, spinner);
    QFETCH(qreal, labelWidth);
    QFETCH(qreal, labelHeight);
    PlainButton button(text);
    button.setTextFont(Theme::font(13));
    button.setPadding(10, 5);
    if (symbol > 0)
        button.setSymbol(QStringLiteral("plus"), symbol);
    button.setMinimumLabelWidth(minimumWidth);
    if (busyBesideText) {
        button.setBusyHidesText(false);
        button.setSpinnerSize(spinner);
        button.setBusy(true);
    }
    const QFontMetricsF metrics(Theme::font(13));
    const qreal width =
        labelWidth < 0 ? minimumWidth : metrics.horizontalAdvance(text) + labelWidth;
    const qreal height = labelHeight > 0 ? labelHeight : metrics.height();
    QCOMPARE(button.sizeHint(), QSize(qCeil(width + 20), qCeil(height + 10)));
    QCOMPARE(button.minimumSizeHint(), button.sizeHint());
}

void PlainButtonTest::squeezedTextStaysInsideThePadding() {
    Fixture f(QStringLiteral("A text far wider than the button"));
    QVERIFY(waitExposed(&f.window));
    const QImage shot = f.buttonPicture();
    for (int x = 120 - 12; x < 120; ++x) {
        for (int y = 0; y < 40; ++y)
            QVERIFY2(near(shot.pixelColor(x, y), fill),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
}

void PlainButtonTest::roundButton() {
    Backdrop window(backdrop);
    window.resize(60, 60);
    PlainButton* button = PlainButton::round(
        QStringLiteral("plus"), 28, 12,
        [](const PlainButton&) { return PlainButton::Look{.fill = fill, .content = content}; },
        QStringLiteral("Add"), &window);
    button->move(10, 10);
    window.show();
    QVERIFY(waitExposed(&window));
    QCOMPARE(button->size(), QSize(28, 28));
    QCOMPARE(button->toolTip(), QStringLiteral("Add"));
    QCOMPARE(button->look().radius, 14.0);
    const QImage shot = screenshot(&window);
    // A circle: the corners show the window, the edge's middle the fill.
    QVERIFY(near(shot.pixelColor(11, 11), backdrop));
    QVERIFY(near(shot.pixelColor(11, 24), fill));
}

void PlainButtonTest::decorativeLetsClicksThrough() {
    Backdrop window(backdrop);
    window.resize(100, 100);
    auto* below = new PlainButton(QStringLiteral("Below"), &window);
    below->setGeometry(0, 0, 100, 100);
    auto* badge = new PlainButton(QStringLiteral("Badge"), &window);
    badge->setDecorative();
    badge->setGeometry(20, 20, 60, 30);
    window.show();
    QVERIFY(waitExposed(&window));
    QCOMPARE(badge->focusPolicy(), Qt::NoFocus);
    QSignalSpy badgeClicked(badge, &QAbstractButton::clicked);
    QSignalSpy belowClicked(below, &QAbstractButton::clicked);
    // Through the window, as the pointer would: the press goes to what is under it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 35));
    QCOMPARE(badgeClicked.count(), 0);
    QCOMPARE(belowClicked.count(), 1);
}

// The look is asked at paint time: a theme change shows at once, with no connection of its own.
void PlainButtonTest::lookFollowsTheTheme() {
    Fixture f;
    f.button->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::accent(), .content = Theme::background()};
    });
    QVERIFY(waitExposed(&f.window));
    const QColor before = Theme::accent();
    QVERIFY(near(f.at(5, 20), before));
    SettingsStore::shared().setValue(SettingsKeys::appearancePreset, QStringLiteral("Inferno"));
    ThemeManager::shared().reloadFromDefaults();
    QVERIFY(Theme::accent() != before);
    QTRY_VERIFY2(near(f.at(5, 20), Theme::accent()), qPrintable(describe(f.at(5, 20))));
}

QTEST_MAIN(PlainButtonTest)
#include "PlainButtonTest.moc"
