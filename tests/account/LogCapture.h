#pragma once

// Captures the console lines written to standard output while it lives, and passes them on to
// the real standard output when it ends.

#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class LogCapture {
public:
    LogCapture() {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~LogCapture() {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        const QByteArray captured = contents();
        std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
        std::fflush(stdout);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        return QString::fromUtf8(contents()).split('\n', Qt::SkipEmptyParts);
    }
    bool contains(const QString& line) const { return lines().contains(line); }
    qsizetype count(const QString& line) const { return lines().count(line); }
    bool anyStartsWith(const QString& prefix) const {
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }

private:
    QByteArray contents() const {
        std::fflush(stdout);
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};
