#include "platform/x11/ClipboardReader.h"

#include "platform/x11/X11ClipboardSnapshot.h"
#include "platform/x11/X11Connection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QUrl>

namespace ClipboardReader {

void read(QObject* context, int timeoutMs, qint64 maxBytes, Done done) {
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (X11Connection* connection = x11 ? &X11Connection::shared() : nullptr;
        connection && connection->display()) {
        auto* snapshot = new X11ClipboardSnapshot(*connection, context);
        snapshot->start(timeoutMs, maxBytes,
                        [snapshot, done = std::move(done)](std::unique_ptr<QMimeData> copy) {
                            snapshot->deleteLater();
                            done(std::move(copy));
                        });
        return;
    }
    // Without X11 the clipboard is Qt's own (the offscreen platform keeps it in the process).
    QTimer::singleShot(0, context, [done = std::move(done)] {
        auto copy = std::make_unique<QMimeData>();
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* source = clipboard ? clipboard->mimeData() : nullptr;
        if (source) {
            if (source->hasUrls())
                copy->setUrls(source->urls());
            if (source->hasImage())
                copy->setImageData(source->imageData());
            if (source->hasText())
                copy->setText(source->text());
        }
        done(std::move(copy));
    });
}

} // namespace ClipboardReader
