#pragma once

#include "platform/imaging/DecodeRequest.h"
#include "platform/imaging/DecoderWire.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// One decoder process and the pictures that wait for it, decoded one at a time in the order
// asked. The process is started on first use, with its limits; it is ended after `idleMs` without
// work, when a picture overruns its deadline or breaks the protocol, and at once by stop(). A
// process that dies, for whatever reason, costs the picture it was decoding (not loaded); the
// next picture starts a new one. Nothing here waits: the process is talked to from the event loop.
class DecoderChannel : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString program;
        QStringList arguments;
        int deadlineMs = 10000;
        int idleMs = 30000;
        // The decoder's address space; a picture that needs more costs itself.
        qint64 memoryLimitBytes = qint64(512) << 20;
    };
    // Called with the picture, or a null image when it was not loaded.
    using Done = std::function<void(const QImage&)>;

    explicit DecoderChannel(Options options, QObject* parent = nullptr);
    ~DecoderChannel() override;

    // Decodes `request` in the process; `done` runs on the event loop, once, unless `context` has
    // gone by then.
    void decode(const DecodeRequest& request, QObject* context, Done done);
    // Ends the process at once, without waiting for it; the pictures waiting are dropped and
    // their callers never called.
    void stop();

    void setOptions(Options options) { m_options = std::move(options); }
    const Options& options() const { return m_options; }
    // The running decoder's process id; 0 when none runs.
    qint64 processId() const;

private:
    struct Job {
        DecodeRequest request;
        QPointer<QObject> context;
        Done done;
    };
    void startNext();
    bool startProcess();
    void endProcess();
    void onAnswer();
    void onLogOutput();
    void onProcessGone();
    void finishCurrent(const QImage& image);

    Options m_options;
    std::deque<Job> m_waiting;
    std::optional<Job> m_current;
    std::unique_ptr<DecoderWire::AnswerReader> m_answer;
    QProcess* m_process = nullptr;
    QTimer m_deadline;
    QTimer m_idle;
    QByteArray m_logLine;
    bool m_skippingLogLine = false;
};
