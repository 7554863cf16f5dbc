#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

#include "support/Patience.h"

// Runs the capture test client (tests/capture/CaptureTestClient.cpp) as a process of its own and
// follows what it prints.
class TestClient {
public:
    ~TestClient();

    // Starts the client with `arguments` and waits until its window is up.
    bool start(const QString& program, const QStringList& arguments);
    void stop();

    // Waits for a line that starts with `prefix`, beyond those already taken; returns the rest.
    std::optional<QString> waitForLine(const QString& prefix, int timeoutMs = Patience::processMs);
    // The text of the last "SELECTION" line read so far, without waiting for more.
    QString lastSelection();

    unsigned long windowId() const { return m_windowId; }
    qint64 processId() const { return m_process.processId(); }

private:
    void readLines();

    QProcess m_process;
    QStringList m_lines;
    int m_taken = 0;
    unsigned long m_windowId = 0;
};

// Runs xdotool with `arguments` and waits for it; false when it failed.
bool xdotool(const QStringList& arguments);
