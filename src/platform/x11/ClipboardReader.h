#pragma once

#include <QMimeData>

#include <functional>
#include <memory>

class Clock;
class QObject;

// Reads the desktop's clipboard without waiting on its owner. On X11 the owner is asked on our own
// connection within a deadline and a size cap, so an application that never answers costs the
// deadline and nothing more; elsewhere Qt's own clipboard is copied.
namespace ClipboardReader {
// The copy in the formats the owner offers, or null when none could be taken in time.
using Done = std::function<void(std::unique_ptr<QMimeData>)>;

// `done` runs once, from the event loop, unless `context` goes away first. The deadline runs on
// `clock`, the steady clock when null.
void read(QObject* context, int timeoutMs, qint64 maxBytes, Done done, Clock* clock = nullptr);
} // namespace ClipboardReader
