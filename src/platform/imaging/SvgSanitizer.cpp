#include "platform/imaging/SvgSanitizer.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>
#include <utility>

namespace {
// An SVG picture inside an SVG picture is sanitised in turn, down to this many levels.
constexpr int maxNestedDepth = 2;

// The name without its prefix. Like Qt's SVG reader, the document is read without namespaces
// (a prefix nobody declared is no error), so names are matched with any prefix or none.
QStringView localPart(QStringView qualifiedName) {
    return qualifiedName.sliced(qualifiedName.lastIndexOf(u':') + 1);
}

QStringView withoutLeadingSpace(QStringView text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.sliced(start);
}

// Whether an attribute value or a style sheet names anything outside the document: a url() that
// is not "#id" and, in CSS, an import or any escape (which could spell either).
bool refersOutside(QStringView text, bool css) {
    if (css && (text.contains(u'\\') || text.contains(u"@import", Qt::CaseInsensitive)))
        return true;
    for (qsizetype at = text.indexOf(u"url(", 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(u"url(", at + 4, Qt::CaseInsensitive)) {
        QStringView target = withoutLeadingSpace(text.sliced(at + 4));
        if (target.startsWith(u'"') || target.startsWith(u'\''))
            target = withoutLeadingSpace(target.sliced(1));
        if (!target.startsWith(u'#'))
            return true;
    }
    return false;
}

// The bytes a "data:" address carries; nothing for any other address.
std::optional<QByteArray> dataUrlBytes(QStringView value) {
    const QUrl url(value.trimmed().toString());
    if (url.scheme() != QLatin1String("data"))
        return std::nullopt;
    const QByteArray whole = QByteArray::fromPercentEncoding(
        url.url(QUrl::FullyEncoded | QUrl::RemoveScheme).toLatin1());
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    const QByteArray payload = whole.sliced(comma + 1);
    if (whole.first(comma).trimmed().toLower().endsWith(";base64"))
        return QByteArray::fromBase64(payload);
    return payload;
}

QByteArray sanitizeAt(const QByteArray& svg, qsizetype maxBytes, int depth);

// What an <image> may keep of its href. Qt reads anything but "data" as a file name, and decodes
// a data: picture by its content, an SVG one with its own unsanitised reader: so only a picture
// whose content was checked here is kept, written back as the plain base64 of exactly those bytes.
QString imageSource(QStringView value, qsizetype maxBytes, int depth) {
    std::optional<QByteArray> bytes = dataUrlBytes(value);
    if (!bytes || bytes->isEmpty())
        return {};
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    buffer.close();
    if (format.isEmpty())
        return {};
    if (format.startsWith("svg")) {
        if (depth >= maxNestedDepth)
            return {};
        *bytes = sanitizeAt(*bytes, maxBytes, depth + 1);
        if (bytes->isEmpty())
            return {};
    }
    return QStringLiteral("data:;base64,") + QString::fromLatin1(bytes->toBase64());
}

// The value an attribute keeps, or a null string when it is dropped.
QString keptValue(const QXmlStreamAttribute& attribute, bool onImage, qsizetype maxBytes,
                  int depth) {
    const QStringView value = attribute.value();
    if (localPart(attribute.qualifiedName()) == QLatin1String("href")) {
        if (onImage)
            return imageSource(value, maxBytes, depth);
        return withoutLeadingSpace(value).startsWith(u'#') ? value.toString() : QString();
    }
    if (refersOutside(value, attribute.qualifiedName() == QLatin1String("style")))
        return {};
    return value.isNull() ? QStringLiteral("") : value.toString();
}

// The document's text, decoded as the XML reader would decode it: by its byte-order mark or the
// pattern of its first character (UTF-16, UTF-32), else in the encoding its declaration names,
// else as UTF-8. Null when that encoding is unknown or the bytes are not valid in it.
QString documentText(const QByteArray& svg) {
    std::optional<QStringConverter::Encoding> detected =
        QStringConverter::encodingForData(svg, u'<');
    QStringDecoder decoder(detected.value_or(QStringConverter::Utf8));
    if (!detected) {
        static const QRegularExpression declared(
            QStringLiteral(R"(^<\?xml[^>]*?\sencoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])"));
        const QRegularExpressionMatch match =
            declared.match(QString::fromLatin1(svg.left(svg.indexOf('>') + 1)));
        if (match.hasMatch())
            decoder = QStringDecoder(match.captured(1).toLatin1().constData());
    }
    if (!decoder.isValid())
        return {};
    QString text = decoder.decode(svg);
    return decoder.hasError() ? QString() : text;
}

QByteArray sanitizeAt(const QByteArray& svg, qsizetype maxBytes, int depth) {
    // Entities are refused before the reader sees them: it expands them into one token that can be
    // thousands of times the size of the document, a parameter entity even while it reads the
    // document type. A declaration can only be written out as it is, so the decoded text shows
    // every one; the reader reads that very text, whatever encoding the document declares.
    const QString text = documentText(svg);
    if (text.isEmpty() || text.contains(QLatin1String("<!ENTITY")))
        return {};
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // Levels below the current element that are dropped whole (an image without a picture,
    // anything inside a style sheet).
    int dropped = 0;
    // Within a <style>: its text, written once all of it is known to be harmless.
    bool inStyle = false;
    QString css;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (dropped > 0 || inStyle) {
                ++dropped;
                break;
            }
            const QStringView name = localPart(reader.qualifiedName());
            const bool isImage = name == QLatin1String("image");
            QList<std::pair<QString, QString>> kept;
            bool hasSource = false;
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                QString value = keptValue(attribute, isImage, maxBytes, depth);
                if (value.isNull())
                    continue;
                hasSource =
                    hasSource || localPart(attribute.qualifiedName()) == QLatin1String("href");
                kept.append({attribute.qualifiedName().toString(), std::move(value)});
            }
            // An image left without its picture would only make Qt warn.
            if (isImage && !hasSource) {
                ++dropped;
                break;
            }
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const auto& [attributeName, value] : std::as_const(kept))
                writer.writeAttribute(attributeName, value);
            if (name == QLatin1String("style")) {
                inStyle = true;
                css.clear();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (dropped > 0) {
                --dropped;
                break;
            }
            if (inStyle) {
                if (!css.isEmpty() && !refersOutside(css, true))
                    writer.writeCharacters(css);
                inStyle = false;
            }
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (dropped > 0)
                break;
            if (inStyle)
                css += reader.text();
            else
                writer.writeCharacters(reader.text().toString());
            break;
        default:
            // The document type declaration, processing instructions (a style sheet named there
            // is read from disk) and comments.
            break;
        }
        if (out.size() + css.size() > maxBytes)
            return {};
    }
    if (reader.hasError() || writer.hasError())
        return {};
    return out;
}
} // namespace

namespace SvgSanitizer {
QByteArray sanitize(const QByteArray& svg, qsizetype maxBytes) {
    return sanitizeAt(svg, maxBytes, 0);
}
} // namespace SvgSanitizer
