#include "platform/imaging/SvgSanitizer.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

namespace {
const QByteArray root = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                        "xmlns:xlink=\"http://www.w3.org/1999/xlink\">";

// A document of `content`, written the way the sanitiser writes it.
QByteArray svg(const QByteArray& content) {
    if (content.isEmpty())
        return root.chopped(1) + "/>";
    return root + content + "</svg>";
}

QByteArray pngBase64() {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}
} // namespace

// An SVG from outside keeps what it holds itself and loses every way to reach anything else.
class SvgSanitizerTest : public QObject {
    Q_OBJECT
private slots:
    void rewritesTheDocument_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        const QByteArray png = pngBase64();

        QTest::newRow("a plain document as it is")
            << svg("<g fill=\"#ff0000\"><rect width=\"4\" height=\"2\" class=\"\"/></g>")
            << svg("<g fill=\"#ff0000\"><rect width=\"4\" height=\"2\" class=\"\"/></g>");
        QTest::newRow("references within the document")
            << svg("<linearGradient id=\"b\" xlink:href=\"#a\"/><use xlink:href=\" #r\"/>"
                   "<rect fill=\"url(#b)\" style=\"stroke: url( '#a' )\"/>")
            << svg("<linearGradient id=\"b\" xlink:href=\"#a\"/><use xlink:href=\" #r\"/>"
                   "<rect fill=\"url(#b)\" style=\"stroke: url( '#a' )\"/>");
        QTest::newRow("an image from a path, a file, a host or the document")
            << svg("<image xlink:href=\"/dev/ptmx\"/><image href=\"file:///etc/passwd\"/>"
                   "<image xlink:href=\"https://example.com/a.png\"/><image xlink:href=\"#r\"/>"
                   "<image xlink:href=\"data\"/><image xlink:href=\"DATA-local.png\"/><rect/>")
            << svg("<rect/>");
        QTest::newRow("an image under any prefix, declared or not")
            << svg("<l:image xmlns:l=\"urn:x\" l:href=\"/dev/ptmx\"/><image n:href=\"/dev/ptmx\"/>"
                   "<n:image href=\"/dev/ptmx\"/><rect n:href=\"#a\"/>")
            << svg("<rect n:href=\"#a\"/>");
        QTest::newRow("other references outside")
            << svg("<use xlink:href=\"other.svg#a\"/><a xlink:href=\"https://example.com\"/>"
                   "<linearGradient xlink:href=\"/tmp/g.svg#a\"/><rect fill=\"url(/tmp/x#a)\" "
                   "stroke=\"URL(x)\" mask=\"url('other.svg#m')\" width=\"1\"/>")
            << svg("<use/><a/><linearGradient/><rect width=\"1\"/>");
        QTest::newRow("a raster picture in a data address, in plain base64")
            << svg("<image xlink:href=\" data:image/png;base64," + png + "\" width=\"2\"/>")
            << svg("<image xlink:href=\"data:;base64," + png + "\" width=\"2\"/>");
        QTest::newRow("a percent-encoded data address")
            << svg("<image xlink:href=\"data:image/png;base64," + png.toPercentEncoding() + "\"/>")
            << svg("<image xlink:href=\"data:;base64," + png + "\"/>");
        QTest::newRow("a data address that holds no picture")
            << svg("<image xlink:href=\"data:text/plain,hello\"/><image xlink:href=\"data:,\"/>")
            << svg("");
        const QByteArray inner = "<svg xmlns=\"http://www.w3.org/2000/svg\">"
                                 "<image href=\"/dev/ptmx\"/><rect width=\"1\"/></svg>";
        QTest::newRow("an SVG picture in a data address, sanitised in turn")
            << svg("<image xlink:href=\"data:image/svg+xml;base64," + inner.toBase64() + "\"/>")
            << svg("<image xlink:href=\"data:;base64," +
                   QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\"/></svg>")
                       .toBase64() +
                   "\"/>");
        QByteArray nested = inner;
        for (int level = 0; level < 3; ++level)
            nested =
                svg("<image xlink:href=\"data:image/svg+xml;base64," + nested.toBase64() + "\"/>");
        QTest::newRow("SVG pictures nested too deep")
            << nested
            << svg("<image xlink:href=\"data:;base64," +
                   svg("<image xlink:href=\"data:;base64," + svg("").toBase64() + "\"/>")
                       .toBase64() +
                   "\"/>");
        QTest::newRow("a style sheet named by a processing instruction")
            << "<?xml version=\"1.0\"?><?xml-stylesheet href=\"/dev/ptmx\" type=\"text/css\"?>" +
                   svg("<?other thing?><rect/>")
            << svg("<rect/>");
        QTest::newRow("style sheets that name nothing outside")
            << svg("<style type=\"text/css\"><![CDATA[rect > g { fill: url(#a) }]]></style>")
            << svg("<style type=\"text/css\">rect &gt; g { fill: url(#a) }</style>");
        QTest::newRow("style sheets that import, name a file or escape")
            << svg("<style>@import \"a.css\";</style><style>rect { fill: url(a.svg#g) }</style>"
                   "<style>rect { fill: u\\72l(a.svg) }</style><style>a<b/>c</style>")
            << svg("<style/><style/><style/><style>ac</style>");
        QTest::newRow("a style attribute that names a file")
            << svg("<rect style=\"fill: url(&quot;a.svg#g&quot;)\" width=\"1\"/>")
            << svg("<rect width=\"1\"/>");
        QTest::newRow("comments and the document type go")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                          "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">") +
                   svg("<!-- note --><rect fill=\"#00ff00\"/><text>&#35;&amp;</text>")
            << svg("<rect fill=\"#00ff00\"/><text>#&amp;</text>");
        QTest::newRow("an internal subset without entities goes")
            << QByteArray("<!DOCTYPE svg [<!ELEMENT svg ANY>]>") + svg("<rect/>") << svg("<rect/>");
        QTest::newRow("line breaks and quotes in attributes stay as they were")
            << svg("<rect id=\"a&#10;b&quot;c\"/>") << svg("<rect id=\"a&#10;b&quot;c\"/>");
        QTest::newRow("other encodings become UTF-8")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") +
                   svg("<text>caf\xe9</text>")
            << svg("<text>caf\xc3\xa9</text>");
    }
    void rewritesTheDocument() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QCOMPARE(SvgSanitizer::sanitize(input, 1 << 20), output);
    }

    void refusesWhatIsNotAWellFormedDocument_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n");
        QTest::newRow("compressed") << qCompress(svg("<rect/>"));
        QTest::newRow("cut short") << svg("<g><rect/>").chopped(6);
        QTest::newRow("an undeclared entity") << svg("<text>&nothing;</text>");
    }
    void refusesWhatIsNotAWellFormedDocument() {
        QFETCH(QByteArray, input);
        QVERIFY(SvgSanitizer::sanitize(input, 1 << 20).isEmpty());
    }

    // Escapes and nested pictures written out in plain make the result larger than the document:
    // it has a limit.
    void refusesAResultPastTheLimit() {
        const QByteArray input = svg("<text>" + QByteArray("&gt;").repeated(50000) + "</text>");
        QVERIFY(SvgSanitizer::sanitize(input, 1 << 20).size() > 200000);
        QVERIFY(SvgSanitizer::sanitize(input, 100000).isEmpty());
    }

    // A few bytes of declaration expand to gigabytes while the reader reads the document, before
    // any limit on the result applies: a document that declares entities is refused, in whatever
    // encoding it spells the declaration. The limit below is far above what the expansions would
    // take, so that a sanitiser that expanded them would return them.
    void refusesEntityDeclarations_data() {
        QTest::addColumn<QByteArray>("input");
        const QByteArray value(4000, 'x');
        const QByteArray uses = QByteArray("&e;").repeated(2000);
        QTest::newRow("expanded in text")
            << "<!DOCTYPE svg [<!ENTITY e \"" + value + "\">]>" + svg("<text>" + uses + "</text>");
        QTest::newRow("expanded in an attribute") << "<!DOCTYPE svg [<!ENTITY e \"" + value +
                                                         "\">]>" +
                                                         svg("<rect id=\"" + uses + "\"/>");
        QTest::newRow("a parameter entity expanded in the document type")
            << "<!DOCTYPE svg [<!ENTITY % p \"<!ELEMENT x" + QByteArray::number(1) + " ANY>\">" +
                   QByteArray("%p;").repeated(2000) + "]>" + svg("<rect/>");
        QTest::newRow("a small one, used once")
            << QByteArray("<!DOCTYPE svg [<!ENTITY c \"#00ff00\">]>") + svg("<rect fill=\"&c;\"/>");
        QTest::newRow("an external one")
            << QByteArray("<!DOCTYPE svg [<!ENTITY f SYSTEM \"/dev/ptmx\">]>") +
                   svg("<text>&f;</text>");
        const QString declared =
            u"<!DOCTYPE svg [<!ENTITY e \"%1\">]>"_qs.arg(QString::fromLatin1(value)) +
            QString::fromLatin1(svg("<text>" + uses + "</text>"));
        QTest::newRow("in UTF-16, with its byte-order mark")
            << QByteArray("\xff\xfe") +
                   QByteArray(reinterpret_cast<const char*>(declared.utf16()), declared.size() * 2);
        QTest::newRow("in UTF-16, without a byte-order mark")
            << QByteArray(reinterpret_cast<const char*>(declared.utf16()), declared.size() * 2);
        QTest::newRow("in UTF-7, which spells the markup as other characters")
            << "<?xml version=\"1.0\" encoding=\"UTF-7\"?><!DOCTYPE svg [+ADw-!ENTITY e \"" +
                   value + "\">]>" + svg("<text>" + uses + "</text>");
    }
    void refusesEntityDeclarations() {
        QFETCH(QByteArray, input);
        QVERIFY(SvgSanitizer::sanitize(input, qsizetype(64) << 20).isEmpty());
    }

    // A document in an encoding the reader does not know, or with bytes its encoding does not
    // allow, is refused rather than read as something else.
    void refusesWhatItCannotDecode_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("an unknown encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x-none-such\"?>") + svg("<rect/>");
        QTest::newRow("invalid UTF-8") << svg("<text>\xc3\x28</text>");
    }
    void refusesWhatItCannotDecode() {
        QFETCH(QByteArray, input);
        QVERIFY(SvgSanitizer::sanitize(input, 1 << 20).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SvgSanitizerTest)
#include "SvgSanitizerTest.moc"
