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
// asked. The process is started on first use, with its limits and walls (a bare environment, no
// new privileges, no network where the system allows, and the walls it raises itself: files only
// beneath the font folders or none at all, no TCP, signals and abstract sockets only within its
// walls where the kernel's Landlock has them, and a system call filter; the log says which
// stand). Pictures from outside are
// decoded only behind the walls it raises itself: a decoder that cannot show it stands behind its
// own is ended, and the channel refuses every picture from then on (refusal() says why). The
// process is ended after `idleMs` without work, when it is not ready within `startMs`, when a
// picture overruns its deadline or breaks the protocol, at once by stop(), and after every picture
// when `freshProcessPerPicture` is set. A process that dies, for whatever reason, costs the picture
// it was decoding (not loaded); the next picture starts a new one. A picture's deadline counts from
// the moment the decoder is ready for it, so a decoder's start never eats into it. What waits is
// bounded in count and bytes: a picture beyond the bound is not loaded. Nothing here waits: the
// process is talked to from the event loop.
class DecoderChannel : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString program;
        QStringList arguments;
        int deadlineMs = 10000;
        // From starting the process until it says it is ready.
        int startMs = 20000;
        int idleMs = 30000;
        // The decoder's address space; a picture that needs more costs itself.
        qint64 memoryLimitBytes = qint64(512) << 20;
        // Each picture in a process of its own, so that nothing decoded earlier can touch it.
        bool freshProcessPerPicture = false;
        // The pictures held (waiting, and the one being decoded): at most this many, and this many
        // bytes once there is more than one.
        int maxHeld = 64;
        qint64 maxHeldBytes = qint64(64) << 20;
        // The decoder's lines logged per picture (from its start until the next one's); how many
        // more there were is logged once its answer is in, and again for any that came later.
        int maxLogLinesPerPicture = 5;
        // The pictures come from outside (answers, servers): none is decoded by a decoder without
        // its walls. The user's own pictures are, each by a fresh decoder.
        bool outsidePictures = true;
        // The decoder gets user and network namespaces of its own where the system allows them;
        // false: it goes without, as where the system refuses them.
        bool ownNamespaces = true;
    };
    // Called with the picture, or a null image when it was not loaded.
    using Done = std::function<void(const QImage&)>;

    explicit DecoderChannel(Options options, QObject* parent = nullptr);
    ~DecoderChannel() override;

    // Decodes `request` in the process; `done` runs on the event loop, once, unless `context` has
    // gone by then. Beyond the bounds on what is held, the picture is not loaded.
    void decode(const DecodeRequest& request, QObject* context, Done done);
    // Whether a picture of `bytes` would be taken now rather than refused for the bounds.
    bool hasRoomFor(qint64 bytes) const;
    // The bytes of the pictures held: waiting, and the one being decoded.
    qint64 heldBytes() const { return m_heldBytes; }
    // Ends the process at once, without waiting for it; the pictures waiting are dropped and
    // their callers never called.
    void stop();

    // Options for the decoders started from now on; a refusal is forgotten, since another
    // decoder program may stand behind its walls.
    void setOptions(Options options);
    const Options& options() const { return m_options; }
    // The running decoder's process id; 0 when none runs.
    qint64 processId() const;
    // Why no picture is decoded here any more, in words: its decoder stood without its walls.
    // Empty while pictures are decoded.
    const QString& refusal() const { return m_refusal; }

signals:
    // A picture was let go (decoded, failed or dropped): there may be room for another.
    void released();
    // A decoder got ready without walls of its own, for the reason given in words.
    void unwalled(const QString& reason);

private:
    struct Job {
        DecodeRequest request;
        QPointer<QObject> context;
        Done done;
    };
    void startNext();
    bool startProcess();
    // Writes more of the current picture as the process takes it.
    void feed();
    void endProcess();
    void onAnswer();
    void onReady();
    void onLogOutput();
    void onProcessGone();
    void finishCurrent(const QImage& image);
    // Ends the decoder and lets every picture held go undecoded, for good.
    void refuseAll(const QString& reason);
    void startDeadline();
    void logLeftOut();
    void dropAbandoned();

    Options m_options;
    std::deque<Job> m_waiting;
    std::optional<Job> m_current;
    qint64 m_heldBytes = 0;
    std::unique_ptr<DecoderWire::AnswerReader> m_answer;
    qsizetype m_requestWritten = 0;
    QProcess* m_process = nullptr;
    // The process has said it is ready (its walls are up); until then its output is that word.
    bool m_ready = false;
    QByteArray m_readyWord;
    QTimer m_deadline;
    QTimer m_idle;
    QByteArray m_logLine;
    bool m_skippingLogLine = false;
    int m_logLines = 0;
    qint64 m_logLinesLeftOut = 0;
    QString m_refusal;
};
