#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QProcess;
class QThread;

// A browser started for remote debugging through a pipe rather than a port, with its DevTools
// served by a DevToolsRelay on a thread of its own at "ws://127.0.0.1:<port>/devtools/browser/
// <token>", where the token holds 128 random bits. The pipe is this process's alone: when tovix
// ends, however it ends, the pipe closes and the browser quits. Main thread.
class RelayedBrowser : public QObject {
    Q_OBJECT
public:
    explicit RelayedBrowser(QObject* parent = nullptr);
    ~RelayedBrowser() override;

    static constexpr int quitWaitMs = 3000;

    // Starts `program` with `arguments` and "--remote-debugging-pipe"; whatever keeps it from
    // answering, its start included, reports through failed().
    void start(const QString& program, const QStringList& arguments);
    qint64 processId() const;
    bool isRunning() const;
    // The DevTools address, once ready() has come.
    QString address() const { return m_address; }

    // Closes the pipe, which makes the browser quit, and asks it to; a browser still there after
    // `waitMs` is killed. finished() follows.
    void end(int waitMs);

signals:
    // The browser's process runs; its DevTools are asked for.
    void started();
    // The browser answers its DevTools at `address`.
    void ready(const QString& address);
    // Before ready(): the browser could not be started or quit, or the relay could not listen.
    void failed(const QString& reason);
    // The browser's process has ended.
    void finished();
    // After ready(): the relay has stopped, and the address answers no more.
    void relayStopped();

private:
    void fail(const QString& reason);
    void stopRelay();

    QProcess* m_process = nullptr;
    QThread* m_thread = nullptr;
    QString m_address;
    bool m_failed = false;
    bool m_relayStopped = false;
};
