#include "platform/imaging/DecoderChannel.h"

#include "platform/Log.h"
#include "platform/imaging/DecoderEnvironment.h"
#include "platform/imaging/DecoderWalls.h"

#include <QByteArrayView>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <utility>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// A longer line of the decoder's is logged in parts.
constexpr qsizetype maxLogLineBytes = 4096;
// How long a killed decoder may take to be gone when the channel goes.
constexpr int reapMs = 1000;
// A picture goes to the decoder this much at a time, as the pipe takes it: never copied whole into
// the process's buffer, which costs the interface thread and memory for a large one.
constexpr qsizetype writeChunkBytes = qsizetype(1) << 20;

// Runs in the decoder's process between fork and exec, so only calls that are safe there.
void limitDecoder(pid_t application, rlim_t memoryLimitBytes, bool ownNamespaces) {
    // No network where the system lets us make a network namespace of our own (which takes a user
    // namespace); elsewhere the decoder goes without this wall, and the application says so once
    // the decoder is ready.
    if (ownNamespaces)
        ::unshare(CLONE_NEWUSER | CLONE_NEWNET);
    const rlimit memory{memoryLimitBytes, memoryLimitBytes};
    ::setrlimit(RLIMIT_AS, &memory);
    // A picture that crashes the decoder leaves nothing behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Nothing it starts (it may start nothing, once its filter is up) gains privileges.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // The decoder ends with the application, however that ends; also when it already has.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != application)
        ::_exit(1);
}
} // namespace

DecoderChannel::DecoderChannel(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    m_deadline.setSingleShot(true);
    m_idle.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // The picture costs itself (as does a decoder that never got ready): the decoder is
        // ended, and the next picture starts a new one.
        endProcess();
        if (m_current)
            finishCurrent({});
    });
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (!m_current)
            endProcess();
    });
}

DecoderChannel::~DecoderChannel() {
    stop();
    // The decoders ended are gone once the system has reaped them: that is waited for here, a
    // moment for each (they are killed, not asked), so that none outlives the application even as
    // a zombie. One the system cannot end in that moment is left to it.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(reapMs))
            process->setParent(nullptr);
    }
}

void DecoderChannel::decode(const DecodeRequest& request, QObject* context, Done done) {
    dropAbandoned();
    if (!m_refusal.isEmpty()) {
        if (context) {
            QMetaObject::invokeMethod(
                context, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        }
        return;
    }
    if (!hasRoomFor(request.bytes.size())) {
        Log::line(QStringLiteral("🖼️ Picture not decoded: %1 pictures (%2 bytes) wait already")
                      .arg(m_waiting.size() + (m_current ? 1 : 0))
                      .arg(m_heldBytes));
        if (context) {
            QMetaObject::invokeMethod(
                context, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        }
        return;
    }
    m_heldBytes += request.bytes.size();
    m_waiting.push_back(Job{request, context, std::move(done)});
    startNext();
}

bool DecoderChannel::hasRoomFor(qint64 bytes) const {
    const qsizetype held = qsizetype(m_waiting.size()) + (m_current ? 1 : 0);
    if (held >= m_options.maxHeld)
        return false;
    // One picture is always taken, however large: the bound is on what piles up.
    return held == 0 || m_heldBytes + bytes <= m_options.maxHeldBytes;
}

void DecoderChannel::stop() {
    m_waiting.clear();
    m_current.reset();
    m_heldBytes = 0;
    m_deadline.stop();
    m_idle.stop();
    endProcess();
}

void DecoderChannel::setOptions(Options options) {
    m_options = std::move(options);
    m_refusal.clear();
}

qint64 DecoderChannel::processId() const {
    return m_process ? m_process->processId() : 0;
}

void DecoderChannel::dropAbandoned() {
    const auto abandoned = std::remove_if(m_waiting.begin(), m_waiting.end(),
                                          [](const Job& job) { return !job.context; });
    for (auto job = abandoned; job != m_waiting.end(); ++job)
        m_heldBytes -= job->request.bytes.size();
    m_waiting.erase(abandoned, m_waiting.end());
}

void DecoderChannel::startNext() {
    if (m_current)
        return;
    while (!m_waiting.empty()) {
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (!job.context) {
            m_heldBytes -= job.request.bytes.size(); // nobody waits for it any more
            continue;
        }
        const QByteArray head = DecoderWire::requestHead(job.request);
        if (head.isEmpty() || (!m_process && !startProcess())) {
            m_current = std::move(job);
            finishCurrent({});
            return;
        }
        m_idle.stop();
        // Lines that came after the last picture's answer were still that picture's.
        logLeftOut();
        m_logLines = 0;
        m_current = std::move(job);
        m_answer = std::make_unique<DecoderWire::AnswerReader>(m_current->request);
        m_process->write(head);
        m_requestWritten = 0;
        feed();
        // A decoder still starting has its own bound; the picture's deadline starts once it is
        // ready.
        if (m_ready)
            startDeadline();
        else
            m_deadline.start(m_options.startMs);
        return;
    }
    m_idle.start(m_options.idleMs);
}

void DecoderChannel::feed() {
    if (!m_process || !m_current)
        return;
    const QByteArray& bytes = m_current->request.bytes;
    while (m_requestWritten < bytes.size() && m_process->bytesToWrite() < writeChunkBytes) {
        const qsizetype chunk = std::min(writeChunkBytes, bytes.size() - m_requestWritten);
        m_process->write(bytes.constData() + m_requestWritten, chunk);
        m_requestWritten += chunk;
    }
}

void DecoderChannel::startDeadline() {
    const int deadline = m_current ? m_current->request.deadlineMs : 0;
    m_deadline.start(deadline > 0 ? std::min(deadline, m_options.deadlineMs)
                                  : m_options.deadlineMs);
}

bool DecoderChannel::startProcess() {
    if (m_options.program.isEmpty())
        return false;
    auto* process = new QProcess(this);
    process->setProgram(m_options.program);
    process->setArguments(m_options.arguments);
    process->setProcessEnvironment(DecoderEnvironment::of(QProcessEnvironment::systemEnvironment(),
                                                          DecoderEnvironment::runtimeFolder()));
    const pid_t application = ::getpid();
    const auto memoryLimit = rlim_t(m_options.memoryLimitBytes);
    const bool ownNamespaces = m_options.ownNamespaces;
    process->setChildProcessModifier([application, memoryLimit, ownNamespaces] {
        limitDecoder(application, memoryLimit, ownNamespaces);
    });
    connect(process, &QProcess::readyReadStandardOutput, this, &DecoderChannel::onAnswer);
    connect(process, &QProcess::readyReadStandardError, this, &DecoderChannel::onLogOutput);
    connect(process, &QProcess::bytesWritten, this, &DecoderChannel::feed);
    connect(process, &QProcess::finished, this, &DecoderChannel::onProcessGone);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onProcessGone();
    });
    m_process = process;
    m_ready = false;
    m_readyWord.clear();
    process->start();
    // A process that could not even be started has been dealt with already.
    return m_process == process;
}

void DecoderChannel::endProcess() {
    logLeftOut();
    m_answer.reset();
    m_logLine.clear();
    m_skippingLogLine = false;
    m_ready = false;
    m_readyWord.clear();
    QProcess* process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Not waited for: it goes once the system has ended it.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

void DecoderChannel::onReady() {
    m_readyWord += m_process->read(qint64(sizeof(DecoderWire::AnswerHeader)) - m_readyWord.size());
    if (m_readyWord.size() < qsizetype(sizeof(DecoderWire::AnswerHeader)))
        return;
    DecoderWire::AnswerHeader header{};
    std::memcpy(&header, m_readyWord.constData(), sizeof header);
    if (!DecoderWire::isReady(header)) {
        endProcess();
        if (m_current)
            finishCurrent({});
        return;
    }
    const DecoderWalls::Seen seen = DecoderWalls::of(m_process->processId());
    DecoderWalls::logMissing(seen);
    DecoderWalls::logStanding(DecoderWire::wallsOf(header));
    if (const QString missing = DecoderWalls::missing(DecoderWire::wallsOf(header), seen);
        !missing.isEmpty()) {
        emit unwalled(missing);
        if (m_options.outsidePictures) {
            refuseAll(missing);
            return;
        }
    }
    m_ready = true;
    m_readyWord.clear();
    if (m_current)
        startDeadline();
}

void DecoderChannel::refuseAll(const QString& reason) {
    m_refusal = reason;
    endProcess();
    m_deadline.stop();
    m_idle.stop();
    std::deque<Job> jobs = std::exchange(m_waiting, {});
    if (m_current)
        jobs.push_front(std::move(*m_current));
    m_current.reset();
    m_heldBytes = 0;
    for (Job& job : jobs) {
        if (job.context) {
            QMetaObject::invokeMethod(
                job.context.data(), [done = std::move(job.done)] { done({}); },
                Qt::QueuedConnection);
        }
    }
    emit released();
}

void DecoderChannel::onAnswer() {
    if (!m_ready) {
        onReady();
        if (!m_process || !m_ready || m_process->bytesAvailable() == 0)
            return;
    }
    if (!m_current || !m_answer) {
        // An answer nobody asked for: the decoder is not to be trusted any more.
        endProcess();
        return;
    }
    switch (m_answer->take(*m_process)) {
    case DecoderWire::AnswerReader::State::reading:
        return;
    case DecoderWire::AnswerReader::State::broken:
        endProcess();
        finishCurrent({});
        return;
    case DecoderWire::AnswerReader::State::done:
        break;
    }
    const QImage image = m_answer->image();
    // An answer before the whole picture was sent, or more than one answer, breaks the protocol.
    if (m_process->bytesAvailable() > 0 || m_requestWritten < m_current->request.bytes.size() ||
        m_process->bytesToWrite() > 0) {
        endProcess();
        finishCurrent({});
        return;
    }
    finishCurrent(image);
}

void DecoderChannel::onLogOutput() {
    // The decoder's own log (Qt's warnings about a picture) goes on as the application's, one
    // clean line at a time and a few lines a picture: a picture can make Qt warn for every one
    // of its elements. The lines past those are only counted.
    const QByteArray output = m_process->readAllStandardError();
    const auto flush = [this] {
        if (!m_skippingLogLine && !m_logLine.isEmpty()) {
            Log::line(Log::excerpt(QString::fromUtf8(m_logLine), Log::maxQtMessageCharacters));
            ++m_logLines;
        }
        m_logLine.clear();
    };
    for (qsizetype at = 0; at < output.size();) {
        if (m_logLines >= m_options.maxLogLinesPerPicture) {
            qsizetype ends = QByteArrayView(output).sliced(at).count('\n');
            // The end of a line that was logged in part is no line of its own.
            if (ends > 0 && m_skippingLogLine) {
                --ends;
                m_skippingLogLine = false;
            }
            m_logLinesLeftOut += ends;
            m_logLine.clear();
            break;
        }
        const qsizetype end = output.indexOf('\n', at);
        const qsizetype stop = end < 0 ? output.size() : end;
        m_logLine += output.mid(at, std::min(stop - at, maxLogLineBytes - m_logLine.size()));
        if (end >= 0) {
            flush();
            m_skippingLogLine = false;
        } else if (m_logLine.size() >= maxLogLineBytes) {
            flush();
            m_skippingLogLine = true;
        }
        at = stop + 1;
    }
}

void DecoderChannel::logLeftOut() {
    if (m_logLinesLeftOut > 0)
        Log::line(QStringLiteral("🖼️ %1 more lines of the picture decoder's left out")
                      .arg(m_logLinesLeftOut));
    m_logLinesLeftOut = 0;
}

void DecoderChannel::onProcessGone() {
    QProcess* gone = std::exchange(m_process, nullptr);
    if (gone) {
        gone->disconnect(this);
        gone->deleteLater();
    }
    logLeftOut();
    m_answer.reset();
    m_logLine.clear();
    m_skippingLogLine = false;
    m_ready = false;
    m_readyWord.clear();
    // Whatever ended it, the picture it was decoding costs only itself.
    if (m_current)
        finishCurrent({});
}

void DecoderChannel::finishCurrent(const QImage& image) {
    m_deadline.stop();
    m_answer.reset();
    Job job = std::move(*m_current);
    m_current.reset();
    m_heldBytes -= job.request.bytes.size();
    logLeftOut();
    // The next picture meets a decoder that nothing decoded before has touched.
    if (m_options.freshProcessPerPicture)
        endProcess();
    if (job.context) {
        QMetaObject::invokeMethod(
            job.context.data(), [done = std::move(job.done), image] { done(image); },
            Qt::QueuedConnection);
    }
    startNext();
    emit released();
}
