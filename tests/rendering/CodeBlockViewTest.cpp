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

    void streamingCodeGrowsInPlace() {
        CodeBlockView view;
        view.setCode(u"line 1\n"_qs, u"sh"_qs);
        view.codeView()->document()->firstBlock().setUserState(7);
        const int height = view.codeView()->height();
        view.setCode(u"line 1\nline 2\nline 3\n"_qs, u"sh"_qs);
        QCOMPARE(view.codeView()->toPlainText(), u"line 1\nline 2\nline 3\n"_qs);
        QCOMPARE(view.codeView()->document()->firstBlock().userState(), 7);
        QVERIFY(view.codeView()->height() > height);

        view.setCode(u"other"_qs, u"sh"_qs);
        QCOMPARE(view.codeView()->toPlainText(), u"other"_qs);
        QCOMPARE(view.code(), u"other"_qs);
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
