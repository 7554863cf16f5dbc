#include "rendering/CodeBlockView.h"
#include "rendering/FittedTextEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

#include "theme/ThemeTestSupport.h"

class CodeBlockViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_settings;

private slots:
    void initTestCase() { useTemporarySettings(m_settings); }

    void languageLabel_data() {
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<QString>("label");
        QTest::newRow("lower case") << std::optional<QString>(u"python"_qs) << u"PYTHON"_qs;
        QTest::newRow("none") << std::optional<QString>() << QString();
        // The answer's text is shown as it is, never read as markup.
        QTest::newRow("markup") << std::optional<QString>(u"<h1>huge</h1>"_qs)
                                << u"<H1>HUGE</H1>"_qs;
    }
    void languageLabel() {
        QFETCH(std::optional<QString>, language);
        QFETCH(QString, label);
        CodeBlockView view;
        view.setCode(u"x = 1"_qs, language);
        view.show();
        QCOMPARE(view.languageLabel()->isVisible(), !label.isEmpty());
        QCOMPARE(view.languageLabel()->text(), label);
        // One line of the label's own font, however the text looks.
        if (!label.isEmpty()) {
            const QFontMetrics metrics(view.languageLabel()->font());
            QVERIFY(view.languageLabel()->sizeHint().height() < 2 * metrics.height());
            QVERIFY(view.languageLabel()->sizeHint().width() >= metrics.horizontalAdvance(label));
        }
        QVERIFY(view.copyButton()->isVisible());
        // The copy button sits at the trailing edge either way.
        QVERIFY(view.copyButton()->geometry().right() > view.width() / 2);
    }

    void copyPutsExactlyTheCodeOnTheClipboard() {
        CodeBlockView view;
        view.setCopiedDuration(100);
        const QString code = u"int main() {\n    return 0;\n}\n"_qs;
        view.setCode(code, u"cpp"_qs);
        QCOMPARE(view.copyButton()->text(), u"Copy"_qs);

        QTest::mouseClick(view.copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), code);
        QVERIFY(view.isCopied());
        QCOMPARE(view.copyButton()->text(), u"Copied"_qs);
        QTRY_VERIFY(!view.isCopied());
        QCOMPARE(view.copyButton()->text(), u"Copy"_qs);
    }

    // A block being written changes at its end, in front of the line feed that ends its last
    // line: only what lies between the common start and the common end is rewritten, and the
    // code view shows exactly the new code.
    void streamingCodeIsRewrittenBetweenItsCommonEnds_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Where the document changed, how many characters went and how many came.
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("added");
        QTest::newRow("the last line grows")
            << u"line 1\nli\n"_qs << u"line 1\nline 2\nline 3\n"_qs << 9 << 0 << 11;
        QTest::newRow("the closing fence trims the line feed")
            << u"a = 1\nb = 2\n"_qs << u"a = 1\nb = 2"_qs << 11 << 1 << 0;
        QTest::newRow("a repeated character grows") << u"ab\n"_qs << u"aab\n"_qs << 1 << 0 << 1;
        QTest::newRow("the middle changes") << u"x(1);\n"_qs << u"x(22);\n"_qs << 2 << 1 << 2;
        QTest::newRow("other code") << u"alpha"_qs << u"gamma"_qs << 0 << 4 << 4;
        QTest::newRow("shorter code") << u"abcabc"_qs << u"abc"_qs << 3 << 3 << 0;
    }
    void streamingCodeIsRewrittenBetweenItsCommonEnds() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, position);
        QFETCH(int, removed);
        QFETCH(int, added);
        CodeBlockView view;
        view.setCode(before, u"sh"_qs);
        // Its size is read as the answer's views are stacked.
        QVERIFY(view.sizeHint().height() > view.codeView()->height());
        view.codeView()->document()->firstBlock().setUserState(7);
        QList<QList<int>> changes;
        connect(view.codeView()->document(), &QTextDocument::contentsChange, this,
                [&changes](int at, int gone, int came) {
                    changes.append({at, gone, came});
                });
        view.setCode(after, u"sh"_qs);

        QCOMPARE(changes, (QList<QList<int>>{{position, removed, added}}));
        QCOMPARE(view.codeView()->toPlainText(), after);
        QCOMPARE(view.code(), after);
        if (position > 0)
            QCOMPARE(view.codeView()->document()->firstBlock().userState(), 7);
        // The card takes its new size at once.
        CodeBlockView fresh;
        fresh.setCode(after, u"sh"_qs);
        QCOMPARE(view.codeView()->height(), fresh.codeView()->height());
        QCOMPARE(view.sizeHint(), fresh.sizeHint());
    }

    void longLinesWrapInsideTheCard() {
        CodeBlockView view;
        view.setBaseWidth(200);
        view.setCode(QString(400, u'x'), std::nullopt);
        QCOMPARE(view.codeView()->wrapWidth(), 200 - 24);
        QVERIFY(view.codeView()->document()->firstBlock().layout()->lineCount() > 1);
    }
};

QTEST_MAIN(CodeBlockViewTest)
#include "CodeBlockViewTest.moc"
