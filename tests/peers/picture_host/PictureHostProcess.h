#pragma once

// Starts the picture host (tests/peers/picture_host) on a folder for one test.

#include "support/Patience.h"

#include <QProcess>
#include <QString>
#include <QUrl>

class PictureHostProcess {
public:
    explicit PictureHostProcess(const QString& folder) {
        m_process.setProgram(QStringLiteral(PICTURE_HOST_PATH));
        m_process.setArguments({folder});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        // It prints its port once it listens; that may take seconds on a busy machine.
        if (m_process.waitForStarted(Patience::processMs) &&
            m_process.waitForReadyRead(Patience::processMs))
            m_port = m_process.readLine().trimmed().toUShort();
    }
    ~PictureHostProcess() {
        m_process.kill();
        m_process.waitForFinished(Patience::processMs);
    }
    PictureHostProcess(const PictureHostProcess&) = delete;
    PictureHostProcess& operator=(const PictureHostProcess&) = delete;

    bool isRunning() const { return m_port != 0 && m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    QUrl url(const QString& name) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name));
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
