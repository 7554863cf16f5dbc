#pragma once

// Runs tests/peers/fake_ai_runtime for one test and reads what it was asked.

#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include "support/Patience.h"

class FakeAIRuntime {
public:
    explicit FakeAIRuntime(QStringList arguments = {}) {
        m_process.setProgram(QStringLiteral(FAKE_AI_RUNTIME));
        m_process.setArguments(arguments);
        m_process.start();
        // It prints its port once it listens; that may take seconds on a busy machine.
        if (m_process.waitForStarted(Patience::processMs) &&
            m_process.waitForReadyRead(Patience::processMs))
            m_port = m_process.readLine().trimmed().toUShort();
    }
    ~FakeAIRuntime() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // "GET /api/tags", one line per request received so far.
    QStringList requests() {
        m_process.waitForReadyRead(100);
        while (m_process.canReadLine())
            m_requests.append(QString::fromUtf8(m_process.readLine().trimmed()));
        return m_requests;
    }

    // A port on which nothing listens: taken from the system, then given back.
    static quint16 closedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QStringList m_requests;
};
