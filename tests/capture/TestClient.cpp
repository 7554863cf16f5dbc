#include "TestClient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <optional>

TestClient::~TestClient() {
    stop();
}

bool TestClient::start(const QString& program, const QStringList& arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(Patience::processMs))
        return false;
    const std::optional<QString> ready = waitForLine(QStringLiteral("READY "), Patience::processMs);
    if (!ready)
        return false;
    m_windowId = ready->toULong();
    // Let the server map the window before anyone points at it.
    return xdotool(
        {"search", "--sync", "--onlyvisible", "--pid", QString::number(m_process.processId())});
}

void TestClient::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void TestClient::readLines() {
    while (m_process.canReadLine())
        m_lines.append(QString::fromUtf8(m_process.readLine()).chopped(1));
}

std::optional<QString> TestClient::waitForLine(const QString& prefix, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        while (m_taken < m_lines.size()) {
            const QString line = m_lines.at(m_taken++);
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return std::nullopt;
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

QString TestClient::lastSelection() {
    // What the pipe holds now; QProcess reads the rest as the event loop turns.
    m_process.waitForReadyRead(0);
    readLines();
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
        if (it->startsWith(QStringLiteral("SELECTION ")))
            return it->mid(10);
    }
    return {};
}

bool xdotool(const QStringList& arguments) {
    // The event loop keeps running meanwhile: our own desktop watchers must see each step as it
    // happens, as they would in the application.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("xdotool"), arguments);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(Patience::processMs);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
