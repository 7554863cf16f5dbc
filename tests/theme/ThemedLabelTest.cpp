#include "ThemeTestSupport.h"

#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QDesktopServices>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

class ThemedLabelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void colourFollowsTheTheme();
    void textIsNeverMarkup_data();
    void textIsNeverMarkup();
    void wrappedTextIsAsTallAsItsLines_data();
    void wrappedTextIsAsTallAsItsLines();
    void wrappedTextKeepsItsHeightAcrossAThemeChange_data();
    void wrappedTextKeepsItsHeightAcrossAThemeChange();
    void longTextIsCutWithAnEllipsis();
    void linksTakeTheAccentAndOpen();

private:
    QTemporaryDir m_dir;
};

namespace {

const QString longText = QStringLiteral(
    "Connect to local AI providers running on your machine. These models run privately and "
    "offline, and they answer without sending a word to anyone else.");

// Takes the addresses the labels would open in the browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// A label at the top of a black window of the given width, as a pane's column holds it.
struct Column {
    Backdrop window{Qt::black};
    QVBoxLayout* layout = new QVBoxLayout(&window);

    explicit Column(ThemedLabel* label, int width) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
        layout->addStretch(1);
        window.resize(width, 400);
        window.show();
    }
};

// A label at the top of a page in a stack of pages, as a pane's states hold it: the stack asks its
// pages for size hints, not for heights at widths.
struct Stack {
    QStackedWidget stack;
    QWidget* page = new QWidget;
    QVBoxLayout* column = new QVBoxLayout(page);

    Stack(ThemedLabel* label, int width) {
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(label);
        column->addStretch(1);
        stack.addWidget(page);
        stack.resize(width, 400);
        stack.show();
    }
};

// How many pixels of the label's area are within a few units of `color`.
int pixelsNear(const QImage& shot, const QRect& area, const QColor& color) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += near(shot.pixelColor(x, y), color, 8) ? 1 : 0;
    return count;
}

} // namespace

void ThemedLabelTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
}

void ThemedLabelTest::init() {
    resetAppearance();
}

void ThemedLabelTest::colourFollowsTheTheme() {
    ThemeManager::shared().setPreset(ThemePreset::tovixdark);
    std::unique_ptr<ThemedLabel> label(
        ThemedLabel::foreground(QStringLiteral("Saved"), Theme::font(12), 0.6));
    const QColor dark = label->palette().color(QPalette::WindowText);
    QCOMPARE(dark, Theme::foreground(0.6));

    ThemeManager::shared().setPreset(ThemePreset::tovixwhite);
    QVERIFY(Theme::foreground(0.6) != dark);
    QCOMPARE(label->palette().color(QPalette::WindowText), Theme::foreground(0.6));

    label->setColorProvider([] { return Theme::signalText(Theme::Signal::red); });
    QCOMPARE(label->textColor(), Theme::signalText(Theme::Signal::red));
    QCOMPARE(label->palette().color(QPalette::WindowText), Theme::signalText(Theme::Signal::red));
}

void ThemedLabelTest::textIsNeverMarkup_data() {
    QTest::addColumn<qreal>("lineSpacing");
    QTest::newRow("one line") << -1.0;
    QTest::newRow("wrapped") << 0.0;
    QTest::newRow("wrapped with line spacing") << 4.0;
}

// Texts from outside (errors, names) show as written, whatever they hold.
void ThemedLabelTest::textIsNeverMarkup() {
    QFETCH(qreal, lineSpacing);
    const QString text = QStringLiteral("<b>5 < 6</b> & <a href=\"https://example.org\">x</a>");
    ThemedLabel label(QString(), Theme::font(13), [] { return Theme::foreground(); });
    if (lineSpacing >= 0)
        label.setWrapping(lineSpacing);
    label.setText(text);
    QCOMPARE(label.plainText(), text);
    if (label.textFormat() == Qt::PlainText) {
        QCOMPARE(label.text(), text);
    } else {
        QTextDocument shown;
        shown.setHtml(label.text());
        QCOMPARE(shown.toPlainText(), text);
    }
    QVERIFY(!label.openExternalLinks());
}

void ThemedLabelTest::wrappedTextIsAsTallAsItsLines_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("narrowedTo");
    QTest::addColumn<qreal>("lineSpacing");
    QTest::newRow("narrow") << 240 << 160 << 0.0;
    QTest::newRow("one line") << 2000 << 400 << 0.0;
    QTest::newRow("line spacing") << 260 << 180 << 4.0;
}

// A compact wrapped text takes the height its lines need at the width it has, no more, even where
// the layout only asks for hints: the spacing around it is the one the pane asks for, and a
// narrower window makes it taller.
void ThemedLabelTest::wrappedTextIsAsTallAsItsLines() {
    QFETCH(int, width);
    QFETCH(int, narrowedTo);
    QFETCH(qreal, lineSpacing);
    auto* label =
        ThemedLabel::compact(longText, Theme::font(13), [] { return Theme::foreground(); });
    label->setWrapping(lineSpacing);
    Stack stack(label, width);
    QVERIFY(waitExposed(&stack.stack));
    QCOMPARE(label->width(), width);
    const int lines = label->heightForWidth(width) / label->fontMetrics().lineSpacing();
    QCOMPARE(lines > 1, width < 1000);
    QTRY_COMPARE(label->height(), label->heightForWidth(width));

    stack.stack.resize(narrowedTo, 400);
    QTRY_COMPARE(label->width(), narrowedTo);
    QVERIFY(label->heightForWidth(narrowedTo) > label->heightForWidth(width));
    QTRY_COMPARE(label->height(), label->heightForWidth(narrowedTo));
}

void ThemedLabelTest::wrappedTextKeepsItsHeightAcrossAThemeChange_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("one line") << QStringLiteral(
                                     "Automatically start tovix when you log in to your computer")
                              << 600;
    QTest::newRow("several lines") << longText << 240;
}

// A wrapped text in a column is as tall as its lines at its width from the first layout on, so a
// theme change, which measures everything again, moves nothing.
void ThemedLabelTest::wrappedTextKeepsItsHeightAcrossAThemeChange() {
    QFETCH(QString, text);
    QFETCH(int, width);
    auto* label = ThemedLabel::foreground(text, Theme::font(11), 0.6);
    label->setWrapping();
    Column column(label, width);
    QVERIFY(waitExposed(&column.window));
    QVERIFY(label->hasHeightForWidth());
    QTRY_COMPARE(label->width(), width);
    QCOMPARE(label->height(), label->heightForWidth(width));

    ThemeManager::shared().setPreset(ThemePreset::midnight);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(label->size(), QSize(width, label->heightForWidth(width)));
}

void ThemedLabelTest::longTextIsCutWithAnEllipsis() {
    auto* label = new ThemedLabel(longText, Theme::font(13), [] { return QColor(Qt::white); });
    label->setElided(true);
    QCOMPARE(label->minimumSizeHint().width(), 0);
    Column column(label, 160);
    QVERIFY(waitExposed(&column.window));

    const QRect area = label->contentsRect().translated(label->pos());
    const QString cut = label->fontMetrics().elidedText(longText, Qt::ElideRight, area.width());
    QVERIFY(cut.endsWith(QChar(0x2026)));
    QImage expected(screenshot(&column.window).size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::black);
    QPainter p(&expected);
    p.setFont(label->font());
    p.setPen(Qt::white);
    p.drawText(area, int(label->alignment()) | Qt::TextSingleLine, cut);
    p.end();
    QCOMPARE(screenshot(&column.window).convertToFormat(QImage::Format_ARGB32_Premultiplied),
             expected);
}

void ThemedLabelTest::linksTakeTheAccentAndOpen() {
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });
    ThemeManager::shared().setPreset(ThemePreset::tovixdark);
    ThemeManager::shared().setCustomAccentColor(QColor(0, 200, 0));

    auto* label = ThemedLabel::foreground(QString(), Theme::font(20), 0.6);
    label->setRichText(true);
    label->setText(QStringLiteral("<a href=\"https://example.org/docs\">Learn more</a>"));
    Column column(label, 300);
    QVERIFY(waitExposed(&column.window));
    const QRect area = label->geometry();
    QVERIFY(pixelsNear(screenshot(&column.window), area, QColor(0, 200, 0)) > 10);

    // The link follows a new accent colour.
    ThemeManager::shared().setCustomAccentColor(QColor(230, 0, 230));
    QTRY_VERIFY(pixelsNear(screenshot(&column.window), area, QColor(230, 0, 230)) > 10);
    QCOMPARE(pixelsNear(screenshot(&column.window), area, QColor(0, 200, 0)), 0);

    QTest::mouseClick(label, Qt::LeftButton, {},
                      QPoint(label->contentsRect().left() + 10, label->height() / 2));
    QTRY_COMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/docs"))});
}

QTEST_MAIN(ThemedLabelTest)
#include "ThemedLabelTest.moc"
