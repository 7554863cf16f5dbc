#include "ImagePeer.h"

#include "rendering/CodeBlockView.h"
#include "rendering/DownloadableImageView.h"
#include "rendering/MarkdownMessageView.h"
#include "rendering/MarkdownParser.h"
#include "rendering/RemoteImageLoader.h"
#include "rendering/SelectableTextView.h"

#include <QClipboard>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "theme/ThemeTestSupport.h"

class MarkdownMessageViewTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_runtime;
    std::unique_ptr<ImagePeer> m_peer;
    std::unique_ptr<RemoteImageLoader> m_loader;

    std::unique_ptr<MarkdownMessageView> makeView() {
        auto view = std::make_unique<MarkdownMessageView>();
        view->setImageLoader(m_loader.get());
        return view;
    }

    // Every segment view spans the width, 12 pixels below the one before, and the view is as
    // tall as they are.
    static bool isStacked(MarkdownMessageView* view) {
        int y = 0;
        for (qsizetype i = 0; i < view->segmentCount(); ++i) {
            const QRect place = view->segmentView(i)->geometry();
            if (place.top() != y || place.width() != view->width())
                return false;
            y = place.bottom() + 1 + MarkdownMessageView::segmentSpacing;
        }
        return view->sizeHint().height() == y - MarkdownMessageView::segmentSpacing;
    }

    // The view shows what `expected` shows: the same segment views in the same order, text in
    // the same blocks and formats that selects and copies the same, code and images the same,
    // and the same heights. Reports through QTest; the caller checks currentTestFailed().
    static void compareViews(MarkdownMessageView* actual, MarkdownMessageView* expected) {
        QCOMPARE(actual->segmentCount(), expected->segmentCount());
        QCOMPARE(actual->segments(), expected->segments());
        for (qsizetype i = 0; i < expected->segmentCount(); ++i) {
            QWidget* a = actual->segmentView(i);
            QWidget* b = expected->segmentView(i);
            QCOMPARE(a->metaObject(), b->metaObject());
            QCOMPARE(a->sizeHint().height(), b->sizeHint().height());
            if (auto* text = qobject_cast<SelectableTextView*>(b)) {
                auto* other = static_cast<SelectableTextView*>(a);
                QCOMPARE(other->document()->toHtml(), text->document()->toHtml());
                QCOMPARE(other->document()->blockCount(), text->document()->blockCount());
                text->selectAll();
                text->copy();
                const QString copied = QGuiApplication::clipboard()->text();
                other->selectAll();
                other->copy();
                QCOMPARE(QGuiApplication::clipboard()->text(), copied);
            } else if (auto* code = qobject_cast<CodeBlockView*>(b)) {
                auto* other = static_cast<CodeBlockView*>(a);
                QCOMPARE(other->code(), code->code());
                QCOMPARE(other->language(), code->language());
                QCOMPARE(other->codeView()->toPlainText(), code->codeView()->toPlainText());
            } else if (auto* image = qobject_cast<DownloadableImageView*>(b)) {
                QCOMPARE(static_cast<DownloadableImageView*>(a)->url(), image->url());
            }
        }
        QCOMPARE(actual->sizeHint().height(), expected->sizeHint().height());
    }

private slots:
    void initTestCase() {
        useTemporarySettings(m_runtime);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        m_peer = std::make_unique<ImagePeer>();
        QVERIFY(m_peer->isListening());
        m_loader = std::make_unique<RemoteImageLoader>(QString());
        m_loader->allowedLocalEndpoints = {{QHostAddress(QHostAddress::LocalHost), m_peer->port()}};
    }

    void emptyTextShowsNothing() {
        auto view = makeView();
        view->setText(u"\n\n"_qs);
        view->renderNow();
        QCOMPARE(view->segmentCount(), 0);
        QCOMPARE(view->sizeHint().height(), 0);
    }

    void oneViewPerSegmentSpacedApart() {
        auto view = makeView();
        view->setText(u"Some text\n```py\nprint(1)\n```\n![chart](%1)"_qs.arg(
            m_peer->url(u"/img/chart.png"_qs).toString()));
        view->resize(500, 800);
        view->show();
        QTRY_COMPARE(view->segmentCount(), 3);
        QVERIFY(qobject_cast<SelectableTextView*>(view->segmentView(0)));
        QVERIFY(qobject_cast<CodeBlockView*>(view->segmentView(1)));
        auto* image = qobject_cast<DownloadableImageView*>(view->segmentView(2));
        QVERIFY(image);
        QTRY_COMPARE(image->state(), DownloadableImageView::State::Loaded);
        QTRY_COMPARE(image->height(), 20 + 2 * MarkdownMessageView::imagePadding);

        const QRect text = view->segmentView(0)->geometry();
        const QRect code = view->segmentView(1)->geometry();
        QTRY_COMPARE(code.top() - text.bottom() - 1, MarkdownMessageView::segmentSpacing);
        QCOMPARE(image->geometry().top() - view->segmentView(1)->geometry().bottom() - 1,
                 MarkdownMessageView::segmentSpacing);
        QCOMPARE(image->image().height() + 2 * 8, image->height());
        // Every view wraps at the measured width.
        QCOMPARE(view->viewWidth(), 500);
        QCOMPARE(static_cast<SelectableTextView*>(view->segmentView(0))->baseWidth(), 500);
    }

    void wrapsAt400UntilMeasured() {
        auto view = makeView();
        view->setText(u"words"_qs);
        view->renderNow();
        auto* text = static_cast<SelectableTextView*>(view->segmentView(0));
        QCOMPARE(text->baseWidth(), 400);
        view->resize(321, 100);
        view->show();
        QCOMPARE(text->baseWidth(), 321);
        view->resize(0, 100);
        QCOMPARE(view->viewWidth(), 321);
        QCOMPARE(text->baseWidth(), 321);
    }

    void viewsSurviveGrowth() {
        auto view = makeView();
        const QString image = u"![i](%1)\n"_qs.arg(m_peer->url(u"/img/grow.png"_qs).toString());
        view->setText(image + u"First para\n\n```sh\nls\n"_qs);
        view->renderNow();
        QCOMPARE(view->segmentCount(), 3);
        QPointer<QWidget> imageView = view->segmentView(0);
        QPointer<QWidget> textView = view->segmentView(1);
        QPointer<QWidget> codeView = view->segmentView(2);
        QTRY_COMPARE(static_cast<DownloadableImageView*>(imageView.data())->state(),
                     DownloadableImageView::State::Loaded);

        view->setText(image + u"First para\n\n```sh\nls\npwd\n```\n# Next\nmore"_qs);
        view->renderNow();
        QCOMPARE(view->segmentCount(), 4);
        QCOMPARE(view->segmentView(0), imageView.data());
        QCOMPARE(view->segmentView(1), textView.data());
        QCOMPARE(view->segmentView(2), codeView.data());
        QCOMPARE(static_cast<CodeBlockView*>(codeView.data())->code(), u"ls\npwd"_qs);
        QCOMPARE(static_cast<SelectableTextView*>(view->segmentView(3))->document()->toPlainText(),
                 u"Next\nmore"_qs);
        // The image was fetched once.
        QCOMPARE(m_peer->requests(u"/img/grow.png"_qs), 1);

        // The only paragraph growing keeps its view and shows the new text.
        QPointer<QWidget> last = view->segmentView(3);
        view->setText(view->text() + u" and more"_qs);
        view->renderNow();
        QCOMPARE(view->segmentView(3), last.data());
        QCOMPARE(static_cast<SelectableTextView*>(last.data())->document()->toPlainText(),
                 u"Next\nmore and more"_qs);
    }

    void segmentsStayStackedWhenHeightsChange() {
        auto view = makeView();
        const QString words = u"a sentence long enough to wrap onto more lines when narrow. "_qs;
        view->setText(words.repeated(4) + u"\n```\nx\n```\n"_qs + words.repeated(3));
        view->resize(600, 800);
        view->show();
        QTRY_COMPARE(view->segmentCount(), 3);
        const auto stacked = [&view] { return isStacked(view.get()); };
        QTRY_VERIFY(stacked());
        const int codeTop = view->segmentView(1)->y();

        // Narrower: the first paragraph wraps to more lines and pushes the rest down.
        view->resize(200, 800);
        QTRY_VERIFY(view->segmentView(1)->y() > codeTop);
        QTRY_VERIFY(stacked());

        // The code block grows by lines in place.
        const int lastTop = view->segmentView(2)->y();
        view->setText(words.repeated(4) + u"\n```\nx\ny\nz\n```\n"_qs + words.repeated(3));
        view->renderNow();
        QTRY_VERIFY(view->segmentView(2)->y() > lastTop);
        QTRY_VERIFY(stacked());
    }

    // An image above the rest that loads after the views were placed moves the ones below it.
    void aViewAboveThatResizesMovesTheOnesBelow() {
        auto view = makeView();
        const QString image = u"![late](%1)\n"_qs.arg(m_peer->url(u"/img/late.png"_qs).toString());
        view->setText(u"Intro\n"_qs + image + u"Below the image\n```\nx\n```\nlast words"_qs);
        view->resize(400, 800);
        view->show();
        QTRY_COMPARE(view->segmentCount(), 5);
        auto* shown = static_cast<DownloadableImageView*>(view->segmentView(1));
        const int below = view->segmentView(2)->y();
        QTRY_COMPARE(shown->state(), DownloadableImageView::State::Loaded);
        QTRY_VERIFY(view->segmentView(2)->y() != below);
        QTRY_VERIFY(isStacked(view.get()));
    }

    // Renders forced faster than frames hand their heights to the enclosing layout in batches;
    // the last height always arrives.
    void aBurstOfRendersEndsWithTheLastHeight() {
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        auto* view = new MarkdownMessageView;
        view->setImageLoader(m_loader.get());
        layout->addWidget(view);
        layout->addStretch(1);
        holder.resize(300, 2000);
        holder.show();
        QVERIFY(waitExposed(&holder));
        view->appendText(u"The first line.\n\n"_qs);
        view->renderNow();
        QTRY_COMPARE(view->height(), view->sizeHint().height());
        for (int i = 0; i < 40; ++i) {
            view->appendText(u"More words for another line of the answer.\n\n"_qs);
            view->renderNow();
        }
        QVERIFY(view->sizeHint().height() > 40 * 10);
        QTRY_COMPARE(view->height(), view->sizeHint().height());
    }

    // A long answer shown at once makes the views of what shows and what is near it; the rest
    // stands as estimated heights until scrolling brings it near. Views made above what shows
    // leave what shows where it was, and once every view is made they stack as always.
    void onlySegmentsNearTheScreenHaveViews() {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* view = new MarkdownMessageView;
        view->setImageLoader(m_loader.get());
        area.setWidget(view);
        area.resize(400, 300);
        area.show();
        QVERIFY(waitExposed(&area));
        QString answer;
        for (int i = 0; i < 80; ++i) {
            answer +=
                u"Paragraph %1 with enough words to wrap onto a second line here.\n"_qs.arg(i);
            answer += u"```\ncode %1\n```\n"_qs.arg(i);
        }
        view->setText(answer);
        view->renderNow();
        const qsizetype last = view->segmentCount() - 1;
        QCOMPARE(last + 1, 160);
        QTRY_COMPARE(view->height(), view->sizeHint().height());
        QVERIFY(view->hasSegmentView(0));
        QVERIFY(!view->hasSegmentView(last / 2));
        QVERIFY(!view->hasSegmentView(last));

        QScrollBar* bar = area.verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(view->hasSegmentView(last));
        QVERIFY(!view->hasSegmentView(last / 2));

        // Upwards in small steps, as a wheel scrolls: the view at the top of what shows moves
        // down by each step exactly, whatever was made above it.
        const auto topView = [&] {
            for (qsizetype i = 0; i <= last; ++i) {
                if (view->hasSegmentView(i) &&
                    view->segmentView(i)->geometry().bottom() >= bar->value())
                    return view->segmentView(i);
            }
            return static_cast<QWidget*>(nullptr);
        };
        const auto shownY = [&](QWidget* segment) {
            return segment->mapTo(area.viewport(), QPoint()).y();
        };
        constexpr int step = 100;
        while (bar->value() > 2 * step) {
            QCoreApplication::processEvents();
            QWidget* top = topView();
            QVERIFY(top);
            const int before = shownY(top);
            bar->setValue(bar->value() - step);
            QCOMPARE(shownY(top), before + step);
        }
        QVERIFY(view->hasSegmentView(last / 2));
        QTRY_VERIFY(isStacked(view));
    }

    void aDifferentAnswerReplacesWhatChanged() {
        auto view = makeView();
        view->setText(u"```\nalpha\n```"_qs);
        view->renderNow();
        QPointer<QWidget> code = view->segmentView(0);
        view->setText(u"```\nbeta\n```\n![x](https://x.test/a.png)"_qs);
        view->renderNow();
        QCOMPARE(view->segmentCount(), 2);
        QVERIFY(view->segmentView(0) != code.data());
        QCOMPARE(static_cast<CodeBlockView*>(view->segmentView(0))->code(), u"beta"_qs);
        view->setText(u"plain"_qs);
        view->renderNow();
        QCOMPARE(view->segmentCount(), 1);
        QTRY_VERIFY(code.isNull());
    }

    void streamedChunksEndLikeOneRender_data() {
        QTest::addColumn<bool>("append");
        QTest::newRow("whole text each time") << false;
        QTest::newRow("appended chunks") << true;
    }
    void streamedChunksEndLikeOneRender() {
        QFETCH(bool, append);
        QString answer;
        for (int i = 0; i < 6; ++i) {
            answer += u"## Part %1\nSome **bold** words and `code`.\r\n- item\n"_qs.arg(i);
            answer += u"```js\nlet x = %1;\r\nlet y = 2;\n```\n> quote\n"_qs.arg(i);
        }
        auto single = makeView();
        single->setText(answer);
        single->renderNow();

        auto streamed = makeView();
        QSignalSpy rendered(streamed.get(), &MarkdownMessageView::rendered);
        const auto deliver = [&](qsizetype end) {
            end = qMin(end, answer.size());
            if (append)
                streamed->appendText(QStringView(answer).mid(streamed->text().size(),
                                                             end - streamed->text().size()));
            else
                streamed->setText(answer.left(end));
        };
        for (qsizetype end = 7; end < answer.size() + 7; end += 7) {
            // Two chunks before the loop runs are rendered together.
            deliver(end);
            end += 7;
            deliver(end);
            const int before = rendered.count();
            QTRY_COMPARE(rendered.count(), before + 1);
        }
        QCOMPARE(streamed->text(), answer);
        QCOMPARE(streamed->segments(), MarkdownParser::parse(answer));
        compareViews(streamed.get(), single.get());
    }

    // A render that catches a line half-written (the start of an image or of a code fence reads
    // as text at first) leaves the views as a render of the whole text would.
    void aHalfWrittenLineLeavesNoTrace_data() {
        QTest::addColumn<QString>("answer");
        const QList<std::pair<const char*, QString>> blocks{{"heading", u"# Title\n"_qs},
                                                            {"list item", u"- item\n"_qs},
                                                            {"quote", u"> quote\n"_qs}};
        const QList<std::pair<const char*, QString>> next{
            {"image", u"![pic](%1)\n"_qs.arg(m_peer->url(u"/img/half.png"_qs).toString())},
            {"code fence", u"```py\nx = 1\n```\n"_qs}};
        for (const auto& [blockName, block] : blocks) {
            for (const auto& [nextName, following] : next) {
                QTest::addRow("%s, then %s", blockName, nextName)
                    << u"Some words\n"_qs + block + following + u"after\n"_qs;
            }
        }
    }
    void aHalfWrittenLineLeavesNoTrace() {
        QFETCH(QString, answer);
        auto whole = makeView();
        whole->setText(answer);
        whole->renderNow();

        auto streamed = makeView();
        for (const QChar c : answer) {
            streamed->appendText(QStringView(&c, 1));
            streamed->renderNow();
        }
        compareViews(streamed.get(), whole.get());
    }

    // Wherever the chunks of an answer end, the streamed answer ends as the same answer rendered
    // at once. Each row is streamed in its own chunks, and again one character at a time.
    void streamedAnswerEndsLikeOneRender_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::newRow("inside a code fence") << QStringList{
            u"Intro\n``"_qs, u"`py\nprint(1)\npri"_qs, u"nt(2)\n``"_qs, u"`\nafter"_qs};
        QTest::newRow("inside a list")
            << QStringList{u"- one\n- tw"_qs, u"o\n-"_qs,        u" three\n*"_qs,
                           u" four\n1"_qs,    u". first\n2."_qs, u" second\nend"_qs};
        QTest::newRow("inside inline markup")
            << QStringList{u"plain **bo"_qs, u"ld** then *it"_qs, u"alic* and `co"_qs,
                           u"de` and *"_qs,  u"*both**"_qs,       u" end"_qs};
        QTest::newRow("a table") << QStringList{u"Rows:\n| a | b |\n|--"_qs, u"-|---|\n| 1 "_qs,
                                                u"| 2 |\n"_qs, u"| 3 | 4 |"_qs};
        QTest::newRow("a heading turning from paragraph text")
            << QStringList{u"Words\n#"_qs, u"# Title\nbody\n  "_qs, u"### Deeper\n"_qs, u"#"_qs};
        QTest::newRow("a numbered item turning from paragraph text")
            << QStringList{u"Words\n1"_qs, u"2"_qs, u"."_qs, u" item\n> quo"_qs, u"ted"_qs};
        QTest::newRow("a fence closed later") << QStringList{
            u"Start\n```sh\nls\n"_qs, u"\npwd\n"_qs, u"echo **not bold**\n"_qs, u"``"_qs, u"`\n"_qs,
            u"After the fence"_qs};
        QTest::newRow("a fence never closed")
            << QStringList{u"Start\n```\nline 1\n"_qs, u"line 2\n\n"_qs};
        QTest::newRow("CR LF across chunks") << QStringList{
            u"one\r"_qs, u"\ntwo\r"_qs, u"\n```\r"_qs, u"\nx\r\n```\r"_qs, u"\nend"_qs};
        QTest::newRow("an image line")
            << QStringList{u"See\n![pic](%1"_qs.arg(m_peer->url(u"/img/split.png"_qs).toString()),
                           u")\nafter the "_qs, u"picture"_qs};
    }
    void streamedAnswerEndsLikeOneRender() {
        QFETCH(QStringList, chunks);
        const QString answer = chunks.join(QString());
        // On screen, as in the chat: the views' own layouts have run once the views are stacked.
        const auto shown = [this] {
            auto view = makeView();
            view->resize(500, 800);
            view->show();
            return view;
        };
        auto whole = shown();
        whole->setText(answer);
        whole->renderNow();
        QTRY_VERIFY(isStacked(whole.get()));

        QList<QStringList> deliveries{chunks, {}};
        for (const QChar c : answer)
            deliveries.last().append(QString(c));
        for (const QStringList& delivery : std::as_const(deliveries)) {
            auto streamed = shown();
            for (const QString& chunk : delivery) {
                streamed->appendText(chunk);
                streamed->renderNow();
            }
            QCOMPARE(streamed->text(), answer);
            QTRY_VERIFY(isStacked(streamed.get()));
            compareViews(streamed.get(), whole.get());
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_MAIN(MarkdownMessageViewTest)
#include "MarkdownMessageViewTest.moc"
