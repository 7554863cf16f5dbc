#pragma once

#include "platform/linux/PrivateFile.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>

#include <memory>
#include <optional>

// Replaces a PrivateFile with whole snapshots of what it should hold, off the calling thread: a
// replacement flushes the file and its folder to the disk, which a slow or busy disk makes take
// long. One write runs at a time. A snapshot given meanwhile waits in a single slot, where a newer
// one takes its place, so the file only ever holds a whole snapshot and never an older one after
// a newer. Each write's outcome comes back on the calling thread, through its event loop or
// finish(). Used from one thread.
class PrivateFileWriter : public QObject {
    Q_OBJECT
public:
    explicit PrivateFileWriter(PrivateFile file, QObject* parent = nullptr);
    // Waits for nothing: a write still running ends on its own, and its outcome is dropped.
    ~PrivateFileWriter() override;

    // Replaces the file with `bytes`: now, or once the running write has ended, unless a newer
    // snapshot comes first. `tag` comes back with the outcome.
    void write(QByteArray bytes, quint64 tag);

    // A write runs, or a snapshot waits for its turn.
    bool isBusy() const { return m_running; }

    // Waits until every snapshot given has been written or has failed, at most until `deadline`,
    // and reports each outcome before it returns. False when a write had not ended by then: it
    // goes on, and its outcome comes later as usual.
    bool finish(QDeadlineTimer deadline);

signals:
    // A write has ended. isBusy() already tells whether another follows.
    void written(quint64 tag, const PrivateFile::Outcome& outcome);

private:
    struct Snapshot {
        QByteArray bytes;
        quint64 tag = 0;
    };
    struct Channel;

    void startWaiting();
    void takeOutcome();

    PrivateFile m_file;
    // Shared with the write running, which may outlive this writer.
    std::shared_ptr<Channel> m_channel;
    bool m_running = false;
    std::optional<Snapshot> m_waiting;
};
