#pragma once

#include "platform/Clock.h"

#include <QMimeData>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class X11Connection;

// A copy of the user's clipboard in every format its owner offers, taken on our own X connection
// within one deadline, so that it can be given back after the copy keystroke has replaced it. An
// owner that does not answer in time, or offers more than the cap, leaves no copy: the caller
// then must not touch the clipboard.
class X11ClipboardSnapshot : public QObject {
    Q_OBJECT
public:
    // The copy, or null when none could be taken.
    using Done = std::function<void(std::unique_ptr<QMimeData>)>;

    X11ClipboardSnapshot(X11Connection& connection, QObject* parent = nullptr);

    // `done` runs once, from the event loop, unless this object goes away first.
    void start(int timeoutMs, qint64 maxBytes, Done done);

    // The clock the deadline runs on; the steady clock when null.
    Clock* clock = nullptr;

    // The picture fetched is also decoded, so that a copy given back offers it again in every
    // image format. The decoding runs in the picture decoder's process within what is left of the
    // deadline, counted once the decoder has the picture (its start is bounded on its own); a
    // picture not decoded by then is kept as its bytes only, an SVG one sanitised. A reader that
    // has the bytes decoded itself turns it off.
    bool decodesImage = true;

private:
    struct Format {
        unsigned long atom = 0;
        QString mimeType; // empty for the text targets, taken as text
    };
    void onTargets(const std::vector<unsigned long>& targets);
    void fetchNext();
    void decodeImage();
    void finish(bool ok);

    X11Connection& m_connection;
    unsigned long m_clipboard = 0;
    std::optional<ClockDeadline> m_deadline;
    qint64 m_bytesLeft = 0;
    std::vector<Format> m_plan;
    std::unique_ptr<QMimeData> m_copy;
    QString m_imageFormat; // of the picture fetched, if any
    Done m_done;
};
