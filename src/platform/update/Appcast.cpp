#include "platform/update/Appcast.h"

#include "platform/Log.h"

#include <QXmlStreamReader>

namespace {
std::optional<Appcast> failure(QString* error, const QString& text) {
    if (error)
        *error = text;
    return std::nullopt;
}

// Fills the item from its <enclosure> attributes; the element itself is left unread.
void readEnclosure(const QXmlStreamAttributes& attributes, AppcastItem& item) {
    const QString ns = QString::fromLatin1(Appcast::sparkleNamespace);
    item.url = QUrl(attributes.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
    bool ok = false;
    const qint64 length = attributes.value(QStringLiteral("length")).trimmed().toLongLong(&ok);
    item.length = ok ? length : 0;
    item.version = attributes.value(ns, QStringLiteral("version")).toString().trimmed();
    item.shortVersionString =
        attributes.value(ns, QStringLiteral("shortVersionString")).toString().trimmed();
    item.minimumSystemVersion =
        attributes.value(ns, QStringLiteral("minimumSystemVersion")).toString().trimmed();
    item.edSignature = attributes.value(ns, QStringLiteral("edSignature")).toLatin1().trimmed();
}

// Why an item cannot be offered, or an empty text when it can.
QString missingField(const AppcastItem& item) {
    if (item.version.isEmpty())
        return QStringLiteral("version");
    if (!item.url.isValid() ||
        (item.url.scheme() != QLatin1String("https") && item.url.scheme() != QLatin1String("http")))
        return QStringLiteral("download address");
    if (item.length <= 0)
        return QStringLiteral("length");
    if (item.edSignature.isEmpty())
        return QStringLiteral("signature");
    return {};
}

void readItem(QXmlStreamReader& xml, Appcast& feed) {
    AppcastItem item;
    bool hasEnclosure = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("title") && xml.namespaceUri().isEmpty()) {
            item.title = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (xml.name() == QLatin1String("enclosure") && !hasEnclosure) {
            readEnclosure(xml.attributes(), item);
            hasEnclosure = true;
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        return;
    const QString missing = hasEnclosure ? missingField(item) : QStringLiteral("enclosure");
    if (!missing.isEmpty()) {
        ++feed.skippedItems;
        Log::line(QStringLiteral("⚠️ Update feed entry skipped: no valid ") + missing);
        return;
    }
    feed.items.push_back(std::move(item));
}
} // namespace

std::optional<Appcast> Appcast::parse(const QByteArray& data, qsizetype maxBytes, QString* error) {
    if (data.size() > maxBytes)
        return failure(error, QStringLiteral("the feed is larger than %1 bytes").arg(maxBytes));

    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("rss")) {
        if (xml.hasError())
            return failure(error, QStringLiteral("not a valid XML document (line %1: %2)")
                                      .arg(xml.lineNumber())
                                      .arg(xml.errorString()));
        return failure(error, QStringLiteral("not an RSS feed"));
    }

    Appcast feed;
    bool hasChannel = false;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("channel")) {
            xml.skipCurrentElement();
            continue;
        }
        hasChannel = true;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("item"))
                readItem(xml, feed);
            else
                xml.skipCurrentElement();
        }
    }
    // Reading on to the end catches garbage after the root element too.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return failure(error, QStringLiteral("not a valid XML document (line %1: %2)")
                                  .arg(xml.lineNumber())
                                  .arg(xml.errorString()));
    if (!hasChannel)
        return failure(error, QStringLiteral("the feed has no channel"));
    return feed;
}
