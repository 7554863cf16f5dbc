#include "platform/linux/PrivateFileWriter.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

#include <utility>

namespace {

// Threads of their own rather than the application's pool, which is waited for without end at
// exit: a write held up by a disk that does not answer must not hold up quitting. For the same
// reason the pool is never destroyed. Each writer runs one write at a time; the pool only lets
// writers of different files run beside each other.
QThreadPool* writers() {
    static QThreadPool* const threads = new QThreadPool;
    return threads;
}

} // namespace

// What a running write hands back, and to whom.
struct PrivateFileWriter::Channel {
    QMutex mutex;
    QWaitCondition ended;
    // The writer while it lives; the outcome of the running write until the writer takes it.
    PrivateFileWriter* writer = nullptr;
    std::optional<std::pair<quint64, PrivateFile::Outcome>> outcome;
};

PrivateFileWriter::PrivateFileWriter(PrivateFile file, QObject* parent)
    : QObject(parent), m_file(std::move(file)), m_channel(std::make_shared<Channel>()) {
    m_channel->writer = this;
}

PrivateFileWriter::~PrivateFileWriter() {
    const QMutexLocker lock(&m_channel->mutex);
    m_channel->writer = nullptr;
}

void PrivateFileWriter::write(QByteArray bytes, quint64 tag) {
    m_waiting = Snapshot{std::move(bytes), tag};
    startWaiting();
}

void PrivateFileWriter::startWaiting() {
    if (m_running || !m_waiting)
        return;
    m_running = true;
    writers()->start([channel = m_channel, file = m_file, snapshot = std::move(*m_waiting)] {
        PrivateFile::Outcome outcome = file.replace(snapshot.bytes);
        const QMutexLocker lock(&channel->mutex);
        channel->outcome.emplace(snapshot.tag, std::move(outcome));
        channel->ended.wakeAll();
        // Under the lock, so that the writer cannot go in between; once it has gone, the event
        // goes with it.
        if (PrivateFileWriter* writer = channel->writer) {
            QMetaObject::invokeMethod(
                writer, [writer] { writer->takeOutcome(); }, Qt::QueuedConnection);
        }
    });
    m_waiting.reset();
}

void PrivateFileWriter::takeOutcome() {
    std::optional<std::pair<quint64, PrivateFile::Outcome>> outcome;
    {
        const QMutexLocker lock(&m_channel->mutex);
        outcome.swap(m_channel->outcome);
    }
    // finish() took it first.
    if (!outcome)
        return;
    m_running = false;
    startWaiting();
    emit written(outcome->first, outcome->second);
}

bool PrivateFileWriter::finish(QDeadlineTimer deadline) {
    while (m_running) {
        {
            QMutexLocker lock(&m_channel->mutex);
            while (!m_channel->outcome) {
                if (!m_channel->ended.wait(&m_channel->mutex, deadline))
                    return false;
            }
        }
        takeOutcome();
    }
    return true;
}
