#include "platform/x11/ClipboardReader.h"

#include "platform/imaging/ImageDecoder.h"
#include "platform/x11/X11ClipboardSnapshot.h"
#include "platform/x11/X11Connection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QUrl>

namespace ClipboardReader {

void read(QObject* context, int timeoutMs, qint64 maxBytes, Done done, Clock* clock) {
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (X11Connection* connection = x11 ? &X11Connection::shared() : nullptr;
        connection && connection->display()) {
        auto* snapshot = new X11ClipboardSnapshot(*connection, context);
        // The reader has the picture's bytes decoded itself.
        snapshot->decodesImage = false;
        snapshot->clock = clock;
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
            // A picture as the bytes of one image format (PNG where there are several): asking
            // the platform for a decoded image would decode it here, an SVG with a reader that
            // opens what the document names. Only a copy without such bytes keeps its image,
            // which is then one held decoded in this process.
            if (const QString image = ImageDecoder::formatToTake(source->formats());
                !image.isEmpty())
                copy->setData(image, source->data(image));
            else if (source->hasImage())
                copy->setImageData(source->imageData());
            if (source->hasText())
                copy->setText(source->text());
        }
        done(std::move(copy));
    });
}

} // namespace ClipboardReader
