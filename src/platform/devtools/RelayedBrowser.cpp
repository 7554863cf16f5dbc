#include "platform/devtools/RelayedBrowser.h"

#include "platform/devtools/DevToolsRelay.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <array>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int tokenBytes = 16;
// How long quitting tovix waits for the relay's thread to let go of the pipe.
constexpr int relayStopWaitMs = 2000;

// 128 bits from the system's random source, as hex.
QByteArray unguessableToken() {
    std::array<quint32, tokenBytes / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), tokenBytes).toHex();
}

} // namespace

RelayedBrowser::RelayedBrowser(QObject* parent) : QObject(parent) {}

RelayedBrowser::~RelayedBrowser() {
    // tovix is quitting: the relay lets go of the pipe and the browser quits by itself, as it does
    // when tovix ends in any other way. Neither the browser nor a relay thread that does not stop
    // in time is waited for any longer.
    if (m_thread) {
        m_thread->quit();
        if (!m_thread->wait(QDeadlineTimer(relayStopWaitMs)))
            m_thread->setParent(nullptr);
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Asked to quit too, should its end of the pipe have stopped reading already.
        m_process->terminate();
        m_process->setParent(nullptr);
    }
}

void RelayedBrowser::start(const QString& program, const QStringList& arguments) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        fail(QStringLiteral("no pipe for the browser's DevTools"));
        return;
    }
    const int ours = ends[0];
    DevToolsRelay::widenBrowsersEnd(ends[1]);
    // The browser's end goes to descriptors 3 and 4 in the child. Above them here, so that
    // placing it there cannot overwrite it; closed on exec, like every descriptor of ours.
    const int theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 5);
    ::close(ends[1]);
    if (theirs < 0 || ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(ours);
        if (theirs >= 0)
            ::close(theirs);
        fail(QStringLiteral("no pipe for the browser's DevTools"));
        return;
    }

    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(QStringList{QStringLiteral("--remote-debugging-pipe")} + arguments);
    // The browser's own chatter is not ours to print.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: system calls only.
    m_process->setChildProcessModifier([theirs] {
        if (::dup2(theirs, 3) != 3 || ::dup2(theirs, 4) != 4)
            ::_exit(127);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("the browser could not be started"));
    });
    connect(m_process, &QProcess::started, this, &RelayedBrowser::started);
    connect(m_process, &QProcess::finished, this, [this] {
        stopRelay();
        fail(QStringLiteral("the browser quit before it answered"));
        emit finished();
    });
    m_process->start();
    ::close(theirs);
    if (m_process->state() == QProcess::NotRunning) {
        ::close(ours);
        fail(QStringLiteral("the browser could not be started"));
        return;
    }

    const QByteArray token = unguessableToken();
    m_thread = new QThread(this);
    auto* relay = new DevToolsRelay(ours, "/devtools/browser/" + token);
    relay->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, relay, &QObject::deleteLater);
    connect(relay, &DevToolsRelay::ready, this, [this, token](quint16 port) {
        if (m_failed)
            return;
        m_address = QStringLiteral("ws://127.0.0.1:%1/devtools/browser/%2")
                        .arg(port)
                        .arg(QString::fromLatin1(token));
        emit ready(m_address);
    });
    connect(relay, &DevToolsRelay::ended, this, [this](const QString& reason) {
        fail(reason);
        // Without its pipe the browser cannot be driven: it is let go.
        end(quitWaitMs);
    });
    m_thread->start();
    QMetaObject::invokeMethod(relay, &DevToolsRelay::start, Qt::QueuedConnection);
}

qint64 RelayedBrowser::processId() const {
    return m_process ? m_process->processId() : 0;
}

bool RelayedBrowser::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

void RelayedBrowser::end(int waitMs) {
    stopRelay();
    if (!isRunning())
        return;
    m_process->terminate();
    QTimer::singleShot(waitMs, m_process, [process = m_process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void RelayedBrowser::fail(const QString& reason) {
    if (!m_address.isEmpty() || m_failed)
        return;
    m_failed = true;
    emit failed(reason);
}

// The relay's thread ends, and with it the relay, which closes the pipe.
void RelayedBrowser::stopRelay() {
    if (m_thread)
        m_thread->quit();
    if (!m_address.isEmpty() && !std::exchange(m_relayStopped, true))
        emit relayStopped();
}
