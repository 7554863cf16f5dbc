#include "platform/x11/X11ClipboardSnapshot.h"

#include "platform/imaging/ImageDecoder.h"
#include "platform/imaging/PictureDecoder.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11SelectionTransfer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
// More formats than any application offers; the rest are left out.
constexpr size_t formatLimit = 64;

// Qt's own clipboard, copied without asking anyone.
std::unique_ptr<QMimeData> copyOf(const QMimeData* source) {
    auto copy = std::make_unique<QMimeData>();
    if (!source)
        return copy;
    for (const QString& format : source->formats()) {
        // Qt's own image format is a decoded image, not bytes: it is carried as an image below.
        if (format == QLatin1String("application/x-qt-image"))
            continue;
        copy->setData(format, source->data(format));
    }
    if (source->hasImage())
        copy->setImageData(source->imageData());
    return copy;
}
} // namespace

X11ClipboardSnapshot::X11ClipboardSnapshot(X11Connection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {}

void X11ClipboardSnapshot::start(int timeoutMs, qint64 maxBytes, Done done) {
    m_done = std::move(done);
    m_deadline = ClockDeadline(clock, timeoutMs);
    m_bytesLeft = maxBytes;
    m_copy = std::make_unique<QMimeData>();
    m_imageFormat.clear();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->ownsClipboard()) {
        m_copy = copyOf(clipboard->mimeData());
        QTimer::singleShot(0, this, [this] { finish(true); });
        return;
    }
    Display* display = m_connection.display();
    if (!display) {
        QTimer::singleShot(0, this, [this] { finish(false); });
        return;
    }
    m_clipboard = XInternAtom(display, "CLIPBOARD", False);
    if (XGetSelectionOwner(display, m_clipboard) == None) {
        // Nothing to keep: an empty clipboard is given back as an empty one.
        QTimer::singleShot(0, this, [this] { finish(true); });
        return;
    }
    auto* transfer = new X11SelectionTransfer(m_connection, m_clipboard,
                                              XInternAtom(display, "TARGETS", False), this);
    transfer->start(*m_deadline, 64 * 1024, [this, transfer](auto targets) {
        transfer->deleteLater();
        if (targets) {
            const QList<unsigned long> atoms = targets->items32();
            onTargets(std::vector<unsigned long>(atoms.begin(), atoms.end()));
        } else if (transfer->failure() == X11SelectionTransfer::Failure::refused) {
            // An owner that names no formats may still give text.
            onTargets({XInternAtom(m_connection.display(), "UTF8_STRING", False)});
        } else {
            finish(false);
        }
    });
}

void X11ClipboardSnapshot::onTargets(const std::vector<unsigned long>& targets) {
    Display* display = m_connection.display();
    if (!display) {
        finish(false);
        return;
    }
    std::vector<Atom> atoms(targets.begin(),
                            targets.begin() + std::min(targets.size(), formatLimit));
    std::vector<char*> names(atoms.size(), nullptr);
    if (!atoms.empty()) {
        X11ErrorTrap trap(display);
        if (!XGetAtomNames(display, atoms.data(), int(atoms.size()), names.data()))
            names.assign(atoms.size(), nullptr);
    }
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom utf8Text = None, latin1Text = None, plainText = None;
    std::vector<Format> images;
    m_plan.clear();
    for (size_t i = 0; i < atoms.size(); ++i) {
        const QString name = names[i] ? QString::fromLatin1(names[i]) : QString();
        if (names[i])
            XFree(names[i]);
        if (atoms[i] == utf8)
            utf8Text = atoms[i];
        else if (atoms[i] == XA_STRING)
            latin1Text = atoms[i];
        else if (name == QLatin1String("text/plain"))
            plainText = atoms[i];
        // Formats are named as MIME types; the others (TARGETS, TIMESTAMP, MULTIPLE, ...) are the
        // protocol's own.
        else if (!name.contains(QLatin1Char('/')) ||
                 name == QLatin1String("application/x-qt-image"))
            continue;
        else if (name.startsWith(QLatin1String("image/")))
            images.push_back(Format{atoms[i], name});
        else
            m_plan.push_back(Format{atoms[i], name});
    }
    // Text once, in the best encoding offered.
    if (utf8Text != None || latin1Text != None)
        m_plan.push_back(Format{utf8Text != None ? utf8Text : latin1Text, QString()});
    else if (plainText != None)
        m_plan.push_back(Format{plainText, QStringLiteral("text/plain")});
    // One image, PNG where offered: Qt offers every image format again from it, and asking for
    // each would make the owner encode the picture once per format. Else one this Qt reads, else
    // the first, which is given back as it came.
    QStringList imageFormats;
    for (const Format& image : images)
        imageFormats.append(image.mimeType);
    if (!images.empty()) {
        const qsizetype taken = imageFormats.indexOf(ImageDecoder::formatToTake(imageFormats));
        m_plan.push_back(images[size_t(std::max<qsizetype>(taken, 0))]);
    }
    std::reverse(m_plan.begin(), m_plan.end());
    fetchNext();
}

void X11ClipboardSnapshot::fetchNext() {
    if (m_plan.empty()) {
        decodeImage();
        return;
    }
    const Format format = m_plan.back();
    m_plan.pop_back();
    auto* transfer = new X11SelectionTransfer(m_connection, m_clipboard, format.atom, this);
    transfer->start(*m_deadline, m_bytesLeft, [this, transfer, format](auto data) {
        transfer->deleteLater();
        if (!data) {
            // A format the owner will not convert is left out; silence or excess leaves no copy.
            if (transfer->failure() != X11SelectionTransfer::Failure::refused) {
                finish(false);
                return;
            }
            fetchNext();
            return;
        }
        m_bytesLeft -= data->bytes.size();
        if (format.mimeType.isEmpty()) {
            m_copy->setText(format.atom == XA_STRING ? QString::fromLatin1(data->bytes)
                                                     : QString::fromUtf8(data->bytes));
        } else {
            m_copy->setData(format.mimeType, data->bytes);
            if (format.mimeType.startsWith(QLatin1String("image/")))
                m_imageFormat = format.mimeType;
        }
        fetchNext();
    });
}

void X11ClipboardSnapshot::decodeImage() {
    if (!decodesImage || m_imageFormat.isEmpty()) {
        finish(true);
        return;
    }
    // In the decoder's process, not here: the picture comes from another application, decoding
    // can take long, and Qt's own decoding of an SVG would open what the document names.
    DecodeRequest request;
    request.bytes = m_copy->data(m_imageFormat);
    request.contentType = m_imageFormat;
    // What is left of the copy's time, counted from the moment the decoder has the picture: a
    // decoder that is still starting takes none of it.
    request.deadlineMs = int(std::clamp<qint64>(m_deadline->remainingMs(), 1, INT_MAX));
    PictureDecoder::shared().decode(PictureDecoder::Lane::user, request, this,
                                    [this](const QImage& image) {
                                        if (!m_done)
                                            return;
                                        if (!image.isNull())
                                            m_copy->setImageData(image);
                                        finish(true);
                                    });
}

void X11ClipboardSnapshot::finish(bool ok) {
    Done done = std::exchange(m_done, nullptr);
    std::unique_ptr<QMimeData> copy = ok ? std::move(m_copy) : nullptr;
    if (done)
        done(std::move(copy));
}
