#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// One release offered by the update feed: an RSS <item> with its <enclosure>.
struct AppcastItem {
    QString title;
    QString version;              // "sparkle:version": the value compared with the running version
    QString shortVersionString;   // "sparkle:shortVersionString": shown to the user when present
    QString minimumSystemVersion; // "sparkle:minimumSystemVersion": empty means any system
    QUrl url;
    qint64 length = 0;
    QByteArray edSignature; // base64 Ed25519 signature of the whole download

    QString displayVersion() const {
        return shortVersionString.isEmpty() ? version : shortVersionString;
    }
};

// An appcast-style RSS feed. Items that lack something a download needs are skipped and counted,
// so one bad entry does not hide the others.
struct Appcast {
    static constexpr qsizetype defaultMaxBytes = qsizetype(1) << 20;
    static constexpr auto sparkleNamespace =
        "http://www.andymatuszewski.com/xml-namespaces/sparkle";

    std::vector<AppcastItem> items;
    int skippedItems = 0;

    // Reads a feed of at most maxBytes. On failure returns nothing and, when given, sets *error.
    static std::optional<Appcast> parse(const QByteArray& xml, qsizetype maxBytes = defaultMaxBytes,
                                        QString* error = nullptr);
};
