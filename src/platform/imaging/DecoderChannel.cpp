#include "platform/imaging/DecoderChannel.h"

#include "platform/Log.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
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

// Runs in the decoder's process between fork and exec, so only calls that are safe there.
void limitDecoder(pid_t application, rlim_t memoryLimitBytes) {
    // No network where the system lets us make a network namespace of our own (which takes a user
    // namespace); elsewhere the decoder goes without this wall.
    ::unshare(CLONE_NEWUSER | CLONE_NEWNET);
    const rlimit memory{memoryLimitBytes, memoryLimitBytes};
    ::setrlimit(RLIMIT_AS, &memory);
    // A picture that crashes the decoder leaves nothing behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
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
        // The picture costs itself: the decoder is ended, and the next picture starts a new one.
        endProcess();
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
    m_waiting.push_back(Job{request, context, std::move(done)});
    startNext();
}

void DecoderChannel::stop() {
    m_waiting.clear();
    m_current.reset();
    m_deadline.stop();
    m_idle.stop();
    endProcess();
}

qint64 DecoderChannel::processId() const {
    return m_process ? m_process->processId() : 0;
}

void DecoderChannel::startNext() {
    if (m_current)
        return;
    while (!m_waiting.empty()) {
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (!job.context)
            continue; // nobody waits for it any more
        const QByteArray head = DecoderWire::requestHead(job.request);
        if (head.isEmpty() || (!m_process && !startProcess())) {
            m_current = std::move(job);
            finishCurrent({});
            return;
        }
        m_idle.stop();
        m_current = std::move(job);
        m_answer = std::make_unique<DecoderWire::AnswerReader>(m_current->request);
        m_process->write(head);
        m_process->write(m_current->request.bytes);
        const int deadline = m_current->request.deadlineMs;
        m_deadline.start(deadline > 0 ? std::min(deadline, m_options.deadlineMs)
                                      : m_options.deadlineMs);
        return;
    }
    m_idle.start(m_options.idleMs);
}

bool DecoderChannel::startProcess() {
    if (m_options.program.isEmpty())
        return false;
    auto* process = new QProcess(this);
    process->setProgram(m_options.program);
    process->setArguments(m_options.arguments);
    const pid_t application = ::getpid();
    const auto memoryLimit = rlim_t(m_options.memoryLimitBytes);
    process->setChildProcessModifier(
        [application, memoryLimit] { limitDecoder(application, memoryLimit); });
    connect(process, &QProcess::readyReadStandardOutput, this, &DecoderChannel::onAnswer);
    connect(process, &QProcess::readyReadStandardError, this, &DecoderChannel::onLogOutput);
    connect(process, &QProcess::finished, this, &DecoderChannel::onProcessGone);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onProcessGone();
    });
    m_process = process;
    process->start();
    // A process that could not even be started has been dealt with already.
    return m_process == process;
}

void DecoderChannel::endProcess() {
    m_answer.reset();
    m_logLine.clear();
    m_skippingLogLine = false;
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

void DecoderChannel::onAnswer() {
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
    if (m_process->bytesAvailable() > 0) {
        endProcess();
        finishCurrent({});
        return;
    }
    finishCurrent(image);
}

void DecoderChannel::onLogOutput() {
    // The decoder's own log (Qt's warnings about a picture) goes on as the application's, one
    // clean line at a time.
    const QByteArray output = m_process->readAllStandardError();
    const auto flush = [this] {
        if (!m_skippingLogLine && !m_logLine.isEmpty())
            Log::line(Log::excerpt(QString::fromUtf8(m_logLine), Log::maxQtMessageCharacters));
        m_logLine.clear();
    };
    for (qsizetype at = 0; at < output.size();) {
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

void DecoderChannel::onProcessGone() {
    QProcess* gone = std::exchange(m_process, nullptr);
    if (gone) {
        gone->disconnect(this);
        gone->deleteLater();
    }
    m_answer.reset();
    m_logLine.clear();
    m_skippingLogLine = false;
    // Whatever ended it, the picture it was decoding costs only itself.
    if (m_current)
        finishCurrent({});
}

void DecoderChannel::finishCurrent(const QImage& image) {
    m_deadline.stop();
    m_answer.reset();
    Job job = std::move(*m_current);
    m_current.reset();
    if (job.context) {
        QMetaObject::invokeMethod(
            job.context.data(), [done = std::move(job.done), image] { done(image); },
            Qt::QueuedConnection);
    }
    startNext();
}
