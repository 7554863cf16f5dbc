#include "ThemeTestSupport.h"

#include "theme/ScrollArea.h"
#include "theme/TextEditor.h"
#include "theme/TextField.h"
#include "theme/Theme.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TextFieldTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void inputsFollowTheTheme_data();
    void inputsFollowTheTheme();
    void focusOutlineFollowsTheFocus();
    void frameDrawsItsLook();
    void editorAnnouncesOnlyTheUsersEdits();
    void fieldAnnouncesEveryChange();
    void scrollBarFollowsTheTheme();

private:
    QTemporaryDir m_dir;
};

namespace {

// The fields of a form, in a black window that has the keyboard focus.
struct Form {
    Backdrop window{Qt::black};
    TextField* field = new TextField(Theme::font(13), QStringLiteral("Email address"));
    TextField* other = new TextField(Theme::font(13), QStringLiteral("Name"));
    TextEditor* editor = new TextEditor(Theme::font(13));

    Form() {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        column->addWidget(field);
        column->addWidget(other);
        column->addWidget(editor);
        window.resize(300, 260);
        window.show();
        window.activateWindow();
    }

    // What the window shows now: its backing store, so only what was repainted has changed.
    QImage shown() const {
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // The middle of the frame's left edge, where the outline is drawn.
    QPoint outlineSpot(const QWidget* frame) const {
        return frame->mapTo(&window, QPoint(0, frame->height() / 2));
    }
};

// A line field or a text editor, and the input inside it.
struct Input {
    std::unique_ptr<FieldFrame> frame;
    QWidget* inner = nullptr;

    Input(const QString& kind, qreal placeholderOpacity) {
        if (kind == QLatin1String("field")) {
            auto* field = new TextField(Theme::font(13), QStringLiteral("Search"));
            if (placeholderOpacity >= 0)
                field->setPlaceholderOpacity(placeholderOpacity);
            inner = field->lineEdit();
            frame.reset(field);
        } else {
            auto* editor = new TextEditor(Theme::font(13));
            if (placeholderOpacity >= 0)
                editor->setPlaceholderOpacity(placeholderOpacity);
            inner = editor->editor();
            frame.reset(editor);
        }
    }
};

} // namespace

void TextFieldTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
}

void TextFieldTest::init() {
    resetAppearance();
}

void TextFieldTest::inputsFollowTheTheme_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<qreal>("placeholderOpacity");
    QTest::addColumn<qreal>("expectedOpacity");
    QTest::newRow("line, default placeholder") << "field" << -1.0 << 0.6;
    QTest::newRow("line, faint placeholder") << "field" << 0.4 << 0.4;
    QTest::newRow("text, default placeholder") << "editor" << -1.0 << 0.6;
    QTest::newRow("text, faint placeholder") << "editor" << 0.36 << 0.36;
}

// Text, placeholder and selection take the theme's colours on a clear background, and take them
// again when the theme changes.
void TextFieldTest::inputsFollowTheTheme() {
    QFETCH(QString, input);
    QFETCH(qreal, placeholderOpacity);
    QFETCH(qreal, expectedOpacity);
    ThemeManager::shared().setPreset(ThemePreset::tovixdark);
    Input made(input, placeholderOpacity);
    const QColor darkText = made.inner->palette().color(QPalette::Text);
    QCOMPARE(darkText, Theme::foreground());

    ThemeManager::shared().setPreset(ThemePreset::tovixwhite);
    const QPalette palette = made.inner->palette();
    QVERIFY(palette.color(QPalette::Text) != darkText);
    QCOMPARE(palette.color(QPalette::Text), Theme::foreground());
    QCOMPARE(palette.color(QPalette::PlaceholderText), Theme::secondaryText(expectedOpacity));
    QCOMPARE(palette.color(QPalette::Base).alpha(), 0);
    QCOMPARE(palette.color(QPalette::Highlight), Theme::accent(0.35));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), Theme::foreground(0.5));
}

// A field that asks for it outlines itself in the accent while the focus is in it, and the window
// shows the change at once; the other fields keep their look.
void TextFieldTest::focusOutlineFollowsTheFocus() {
    ThemeManager::shared().setCustomAccentColor(QColor(0, 200, 0));
    Form form;
    form.field->setFocusOutline([] { return Theme::accent(); });
    form.field->setLook([] {
        return FieldFrame::Look{.outline = Theme::foreground(), .outlineWidth = 2, .radius = 0};
    });
    QVERIFY(waitActive(&form.window));
    form.other->lineEdit()->setFocus();
    QTRY_VERIFY(form.other->hasFieldFocus());
    QVERIFY(!form.field->hasFieldFocus());
    QCOMPARE(form.field->outlineColor(), Theme::foreground());
    const QPoint spot = form.outlineSpot(form.field);
    QTRY_VERIFY(near(form.shown().pixelColor(spot), Theme::foreground()));

    form.field->lineEdit()->setFocus();
    QTRY_VERIFY(form.field->hasFieldFocus());
    QCOMPARE(form.field->outlineColor(), QColor(0, 200, 0));
    QTRY_VERIFY2(near(form.shown().pixelColor(spot), QColor(0, 200, 0)),
                 qPrintable(form.shown().pixelColor(spot).name()));
    // Without a focus outline of its own the other field keeps the control hairline.
    QCOMPARE(form.other->outlineColor(), Theme::hairline());

    form.other->lineEdit()->setFocus();
    QTRY_VERIFY(near(form.shown().pixelColor(spot), Theme::foreground()));
}

// The frame fills itself with the look's fill and rounds and outlines it as asked, at paint time.
void TextFieldTest::frameDrawsItsLook() {
    ThemeManager::shared().setCustomBackgroundColor(QColor(255, 0, 0));
    Form form;
    QVERIFY(waitExposed(&form.window));
    const QRect box = QRect(form.field->mapTo(&form.window, QPoint(0, 0)), form.field->size());
    const QPoint inside(box.left() + 4, box.center().y());
    // The control look: the stored background at 10 % over the black window.
    QTRY_VERIFY(near(form.shown().pixelColor(inside), blended(Qt::black, Theme::fieldTint())));

    form.field->setLook([] { return FieldFrame::Look{.fill = QColor(0, 0, 255), .radius = 12}; });
    QTRY_VERIFY(near(form.shown().pixelColor(inside), QColor(0, 0, 255)));
    // The rounded corner leaves the window's black.
    QVERIFY(near(form.shown().pixelColor(box.topLeft()), Qt::black));
    QCOMPARE(form.field->outlineColor(), QColor());
}

void TextFieldTest::editorAnnouncesOnlyTheUsersEdits() {
    Form form;
    QVERIFY(waitActive(&form.window));
    QSignalSpy edited(form.editor, &TextEditor::textEdited);
    form.editor->setText(QStringLiteral("You are Tovix."));
    QCOMPARE(form.editor->text(), QStringLiteral("You are Tovix."));
    QCOMPARE(edited.count(), 0);

    form.editor->editor()->setFocus();
    form.editor->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.editor->editor(), QStringLiteral("!!"));
    QCOMPARE(edited.count(), 2);
    QCOMPARE(edited.last().at(0).toString(), QStringLiteral("You are Tovix.!!"));
    // Tab moves on instead of typing a tab.
    QTest::keyClick(form.editor->editor(), Qt::Key_Tab);
    QCOMPARE(form.editor->text(), QStringLiteral("You are Tovix.!!"));
}

void TextFieldTest::fieldAnnouncesEveryChange() {
    Form form;
    QVERIFY(waitActive(&form.window));
    QSignalSpy changed(form.field, &TextField::textChanged);
    QTest::keyClicks(form.field->lineEdit(), QStringLiteral("ada"));
    form.field->lineEdit()->setText(QStringLiteral("ada@example.com"));
    QCOMPARE(changed.count(), 4);
    QCOMPARE(form.field->text(), QStringLiteral("ada@example.com"));
    QCOMPARE(form.field->lineEdit()->placeholderText(), QStringLiteral("Email address"));
}

// The slim scroll bar's handle is the text colour at 30 %, again after a theme change.
void TextFieldTest::scrollBarFollowsTheTheme() {
    ThemeManager::shared().setPreset(ThemePreset::tovixdark);
    ScrollArea area;
    TextEditor editor(Theme::font(13));
    const auto handle = [] { return Theme::foreground(0.3).name(QColor::HexArgb); };
    const QString dark = handle();
    QVERIFY(area.verticalScrollBar()->styleSheet().contains(dark));
    QVERIFY(editor.editor()->verticalScrollBar()->styleSheet().contains(dark));

    ThemeManager::shared().setPreset(ThemePreset::tovixwhite);
    QVERIFY(handle() != dark);
    QVERIFY(area.verticalScrollBar()->styleSheet().contains(handle()));
    QVERIFY(editor.editor()->verticalScrollBar()->styleSheet().contains(handle()));
}

QTEST_MAIN(TextFieldTest)
#include "TextFieldTest.moc"
