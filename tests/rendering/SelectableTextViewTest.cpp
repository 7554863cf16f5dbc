#include "rendering/SelectableTextView.h"
#include "theme/Theme.h"
#include "theme/ThemeTestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using Block = SelectableTextBlock;
Q_DECLARE_METATYPE(SelectableTextBlock)

namespace {
// The character format at the first occurrence of `word` in the document.
QTextCharFormat formatAt(QTextDocument* doc, const QString& word) {
    const QTextCursor found = doc->find(word);
    QTextCursor cursor(doc);
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}
} // namespace

class SelectableTextViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { useTemporarySettings(m_settings); }
    void init() { resetAppearance(); }

    void inlineRunsAreStyledAndMarkersHidden() {
        SelectableTextView view;
        view.setBlocks({Block::paragraph(u"plain **bold** mid *slant* and `code` end"_qs)});
        QTextDocument* doc = view.document();
        QCOMPARE(doc->toPlainText(), u"plain bold mid slant and code end"_qs);

        const QTextCharFormat plain = formatAt(doc, u"plain"_qs);
        QVERIFY(plain.fontWeight() < QFont::Bold);
        QVERIFY(!plain.fontItalic());
        QCOMPARE(plain.foreground().color(), Theme::foreground());
        QCOMPARE(formatAt(doc, u"bold"_qs).fontWeight(), int(QFont::Bold));
        QVERIFY(formatAt(doc, u"slant"_qs).fontItalic());
        const QTextCharFormat code = formatAt(doc, u"code"_qs);
        QCOMPARE(code.font().family(), Theme::monospaced(13).family());
        QCOMPARE(code.font().pixelSize(), 13);
        QColor faint = Theme::foreground();
        faint.setAlphaF(0.1f);
        QCOMPARE(code.background().color(), faint);
    }

    void headingSizes_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("size");
        QTest::newRow("1") << 1 << 20;
        QTest::newRow("2") << 2 << 18;
        QTest::newRow("3") << 3 << 16;
        QTest::newRow("6") << 6 << 16;
    }
    void headingSizes() {
        QFETCH(int, level);
        QFETCH(int, size);
        SelectableTextView view;
        view.setBlocks({Block::heading(level, u"Title"_qs)});
        QCOMPARE(formatAt(view.document(), u"Title"_qs).font().pixelSize(), size);
    }

    void blocksAreSeparatedByOneLineFeed() {
        SelectableTextView view;
        view.setBlocks({Block::heading(1, u"H"_qs), Block::blockquote(u"q"_qs),
                        Block::listItem(u"item"_qs, 1, true)});
        QCOMPARE(view.document()->toPlainText(), u"H\nq\n\u2022\titem"_qs);
        QCOMPARE(view.document()->blockCount(), 3);
    }

    void listItemsWrapUnderTheirText() {
        SelectableTextView view;
        view.setBaseWidth(200);
        const QString words = u"many words that certainly wrap onto a second line and a third"_qs;
        view.setBlocks({Block::listItem(words, 0, false), Block::listItem(words, 1, true)});
        view.document()->size(); // lay out
        for (int b = 0; b < 2; ++b) {
            const QTextBlock block = view.document()->findBlockByNumber(b);
            QTextLayout* layout = block.layout();
            QVERIFY(layout->lineCount() >= 2);
            const QTextLine first = layout->lineAt(0);
            const QTextLine second = layout->lineAt(1);
            const qreal blockLeft =
                view.document()->documentLayout()->blockBoundingRect(block).left();
            // The bullet sits 6 pixels in, the text after its tab and the wrapped lines at 16.
            QCOMPARE(qRound(blockLeft + first.x()), 6);
            QCOMPARE(qRound(blockLeft + first.cursorToX(2)), 16);
            QCOMPARE(qRound(blockLeft + second.x()), 16);
        }
        QCOMPARE(view.document()->findBlockByNumber(0).text(),
                 view.document()->findBlockByNumber(1).text());
    }

    void growingTheLastBlockKeepsEarlierBlocks() {
        SelectableTextView view;
        view.setBlocks({Block::heading(1, u"Title"_qs), Block::paragraph(u"first"_qs)});
        view.document()->firstBlock().setUserState(42);
        const int height = view.height();

        view.setBlocks({Block::heading(1, u"Title"_qs),
                        Block::paragraph(u"first part of a paragraph that keeps growing and "
                                         u"growing until it needs more than one line of text"_qs),
                        Block::listItem(u"new"_qs, 0, false)});
        QCOMPARE(view.document()->firstBlock().userState(), 42);
        QVERIFY(view.document()->toPlainText().endsWith(u"of text\n\u2022\tnew"_qs));
        QVERIFY(view.height() > height);

        // A change of the first block rewrites everything.
        view.setBlocks({Block::heading(2, u"Title"_qs)});
        QCOMPARE(view.document()->firstBlock().userState(), -1);
        QCOMPARE(view.document()->toPlainText(), u"Title"_qs);
    }

    // A streaming paragraph grows at its end: the document keeps what the block already shows
    // and ends up the same as one written at once.
    void aGrowingLastBlockIsRewrittenFromItsFirstChange_data() {
        QTest::addColumn<Block>("before");
        QTest::addColumn<Block>("after");
        // Characters of the block left in place; -1: the block is written anew from its separator
        // on (its format changes).
        QTest::addColumn<int>("kept");
        QTest::newRow("plain words") << Block::paragraph(u"some words"_qs)
                                     << Block::paragraph(u"some words and more"_qs) << 10;
        QTest::newRow("bold closes")
            << Block::paragraph(u"a **bol"_qs) << Block::paragraph(u"a **bold** b"_qs) << 2;
        QTest::newRow("inside code")
            << Block::paragraph(u"see `co"_qs) << Block::paragraph(u"see `code` now"_qs) << 4;
        QTest::newRow("bold grows")
            << Block::paragraph(u"a **bold** b"_qs) << Block::paragraph(u"a **bold** bc"_qs) << 8;
        QTest::newRow("list item") << Block::listItem(u"first"_qs, 0, false)
                                   << Block::listItem(u"first item"_qs, 0, false) << 7;
        QTest::newRow("other kind")
            << Block::paragraph(u"# tit"_qs) << Block::heading(1, u"tit"_qs) << -1;
    }
    void aGrowingLastBlockIsRewrittenFromItsFirstChange() {
        QFETCH(Block, before);
        QFETCH(Block, after);
        QFETCH(int, kept);
        const Block title = Block::heading(2, u"Title"_qs);
        SelectableTextView view;
        view.setBlocks({title, before});
        int changedAt = -1;
        connect(view.document(), &QTextDocument::contentsChange, this,
                [&changedAt](int position, int, int) { changedAt = position; });
        view.setBlocks({title, after, Block::paragraph(u"next"_qs)});

        const int blockStart = view.document()->findBlockByNumber(1).position();
        QCOMPARE(changedAt, blockStart + kept);
        SelectableTextView fresh;
        fresh.setBlocks({title, after, Block::paragraph(u"next"_qs)});
        QCOMPARE(view.document()->toHtml(), fresh.document()->toHtml());
        QCOMPARE(view.height(), fresh.height());
    }

    // Blocks that change one render after another, as a streaming answer changes them, end as
    // the same blocks written at once: the last block's style and runs carried from one render to
    // the next are those of the block that is last now.
    void blocksChangedManyTimesEndLikeOnesWrittenAtOnce_data() {
        QTest::addColumn<QList<QList<Block>>>("steps");
        // Whether the theme's colours change after the first step.
        QTest::addColumn<bool>("newColours");
        const Block title = Block::heading(1, u"Title"_qs);
        QTest::newRow("a paragraph grows")
            << QList<QList<Block>>{{Block::paragraph(u"a"_qs)},
                                   {Block::paragraph(u"a b **c"_qs)},
                                   {Block::paragraph(u"a b **c** d `e"_qs)},
                                   {Block::paragraph(u"a b **c** d `e` *f*"_qs)}}
            << false;
        QTest::newRow("the last block goes and the one before grows")
            << QList<QList<Block>>{{Block::heading(2, u"Ti"_qs), Block::paragraph(u"x"_qs)},
                                   {Block::heading(2, u"Ti"_qs)},
                                   {Block::heading(2, u"Title **bold**"_qs)}}
            << false;
        QTest::newRow("a block comes and grows after the last one grew")
            << QList<QList<Block>>{{title, Block::paragraph(u"some"_qs)},
                                   {title, Block::paragraph(u"some words"_qs)},
                                   {title, Block::paragraph(u"some words"_qs),
                                    Block::listItem(u"it"_qs, 0, false)},
                                   {title, Block::paragraph(u"some words"_qs),
                                    Block::listItem(u"item *one*"_qs, 0, false)}}
            << false;
        QTest::newRow("the last block turns into another kind")
            << QList<QList<Block>>{{title, Block::paragraph(u"1"_qs)},
                                   {title, Block::listItem(u"first"_qs, 1, true)},
                                   {title, Block::listItem(u"first item"_qs, 1, true)}}
            << false;
        QTest::newRow("new colours between two growths")
            << QList<QList<Block>>{{title, Block::blockquote(u"quo"_qs)},
                                   {title, Block::blockquote(u"quoted"_qs)},
                                   {title, Block::blockquote(u"quoted `words`"_qs)}}
            << true;
    }
    void blocksChangedManyTimesEndLikeOnesWrittenAtOnce() {
        QFETCH(QList<QList<Block>>, steps);
        QFETCH(bool, newColours);
        SelectableTextView view;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            view.setBlocks(steps[i]);
            if (i == 0 && newColours)
                ThemeManager::shared().setPreset(ThemePreset::midnight);
        }
        SelectableTextView fresh;
        fresh.setBlocks(steps.last());
        QCOMPARE(view.document()->toHtml(), fresh.document()->toHtml());
        QCOMPARE(view.height(), fresh.height());
    }

    void sameBlocksDoNotTouchTheText() {
        SelectableTextView view;
        const QList<Block> blocks = {Block::paragraph(u"one two three four five six"_qs)};
        view.setBlocks(blocks);
        const int revision = view.document()->revision();
        view.setBlocks(blocks);
        QCOMPARE(view.document()->revision(), revision);

        // A new width only re-wraps.
        const int wide = view.height();
        view.setBaseWidth(40);
        QCOMPARE(view.document()->revision(), revision);
        QVERIFY(view.height() > wide);
        QCOMPARE(view.sizeHint().width(), 40);
    }

    void heightFollowsTheText() {
        SelectableTextView view;
        view.setBlocks({Block::paragraph(u"line"_qs)});
        QCOMPARE(view.height(), qCeil(view.document()->size().height()) + 4);
        view.setBlocks({Block::paragraph(u"line"_qs), Block::paragraph(u"another"_qs)});
        QCOMPARE(view.height(), qCeil(view.document()->size().height()) + 4);
    }

    void onlyTextColoursRebuildTheText() {
        ThemeManager& theme = ThemeManager::shared();
        theme.setPreset(ThemePreset::custom);
        SelectableTextView view;
        view.setBlocks({Block::paragraph(u"coloured words"_qs)});
        const int revision = view.document()->revision();
        const QColor selection = view.palette().color(QPalette::Highlight);
        QColor accent = theme.accentColor(ThemePreset::custom);
        accent.setAlphaF(0.3f);
        QCOMPARE(selection, accent);

        // The accent alone: same text, and the selection colour stays as it was made.
        theme.setCustomAccentColor(QColor(u"#ff0000"_qs));
        QCOMPARE(view.document()->revision(), revision);
        QCOMPARE(view.palette().color(QPalette::Highlight), selection);

        // Another foreground: the text is rebuilt in it.
        theme.setPreset(ThemePreset::midnight);
        QVERIFY(view.document()->revision() != revision);
        QCOMPARE(formatAt(view.document(), u"words"_qs).foreground().color(),
                 QColor(u"#E5E7EB"_qs));
    }

    void selectionAndCopyCoverEveryBlock() {
        SelectableTextView view;
        view.setBlocks({Block::heading(1, u"Head"_qs), Block::paragraph(u"body **bold**"_qs)});
        view.selectAll();
        view.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Head\nbody bold"_qs);
    }
};

QTEST_MAIN(SelectableTextViewTest)
#include "SelectableTextViewTest.moc"
