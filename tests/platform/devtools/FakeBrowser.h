#pragma once

// A browser's end of a DevTools pipe, for the relay's tests: it reads the messages the relay
// writes (each ended by a NUL), answers them as a browser does, and sends whatever a test asks.
// It answers the relay's own requests (the version, opening and closing sessions, whose ids it
// numbers S1, S2, ...), "Test.large" with a result of `params.bytes` bytes, and anything else with
// an empty result, each answer in the session of its request. Keys are read by a JSON parser, as
// the browser's own reads them.

#include "platform/devtools/GatheredWrite.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSocketNotifier>

#include <deque>
#include <sys/socket.h>
#include <unistd.h>

class FakeBrowser : public QObject {
public:
    // Takes `pipe`, non-blocking, and closes it when it goes.
    explicit FakeBrowser(int pipe) : m_pipe(pipe) {
        m_readable = new QSocketNotifier(pipe, QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, [this] { read(); });
        m_writable = new QSocketNotifier(pipe, QSocketNotifier::Write, this);
        m_writable->setEnabled(false);
        connect(m_writable, &QSocketNotifier::activated, this, [this] { write(); });
    }
    ~FakeBrowser() override { quit(); }

    // Every message received, as it came.
    QList<QByteArray> received;
    // Whether it takes what the relay writes; a browser that does not holds the relay's writes.
    void setReading(bool reading) { m_readable->setEnabled(reading && m_pipe >= 0); }

    void send(QByteArray message) {
        message.append('\0');
        GatheredWrite out;
        out.append(out.hold(std::move(message)));
        m_out.push_back(std::move(out));
        write();
    }
    // A message for `session` whose result holds `bytes` bytes, the session written last as the
    // browser writes it.
    static QByteArray largeResult(qint64 id, qsizetype bytes, const QByteArray& session) {
        QByteArray message;
        message.reserve(bytes + 100);
        message.append("{\"id\":" + QByteArray::number(id) + ",\"result\":{\"value\":\"");
        message.append(bytes, 'x');
        message.append("\"},\"sessionId\":\"" + session + "\"}");
        return message;
    }
    bool isSending() const { return !m_out.empty(); }

    // The browser quits: its end of the pipe closes.
    void quit() {
        if (m_pipe < 0)
            return;
        m_readable->setEnabled(false);
        m_writable->setEnabled(false);
        ::close(m_pipe);
        m_pipe = -1;
    }

private:
    void read() {
        char chunk[256 * 1024];
        const ssize_t got = ::recv(m_pipe, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) {
            quit();
            return;
        }
        if (got < 0)
            return;
        m_in.append(chunk, got);
        qsizetype start = 0;
        for (qsizetype end = m_in.indexOf('\0'); end >= 0; end = m_in.indexOf('\0', start)) {
            const QByteArray message = m_in.sliced(start, end - start);
            start = end + 1;
            received.append(message);
            answer(message);
        }
        m_in.remove(0, start);
    }

    void answer(const QByteArray& message) {
        const QJsonObject request = QJsonDocument::fromJson(message).object();
        const QByteArray id = QByteArray::number(request.value("id").toInteger());
        const QString method = request.value("method").toString();
        const QByteArray session = request.value("sessionId").toString().toUtf8();
        const QByteArray inSession =
            session.isEmpty() ? QByteArray() : ",\"sessionId\":\"" + session + '"';
        if (method == "Test.large") {
            send(largeResult(request.value("id").toInteger(),
                             request.value("params").toObject().value("bytes").toInteger(),
                             session));
            return;
        }
        QByteArray result = "{}";
        if (method == "Browser.getVersion")
            result = R"({"product":"Fake/1.0"})";
        else if (method == "Target.attachToBrowserTarget")
            result = "{\"sessionId\":\"S" + QByteArray::number(++m_sessions) + "\"}";
        send("{\"id\":" + id + ",\"result\":" + result + inSession + '}');
    }

    void write() {
        while (!m_out.empty() && m_pipe >= 0) {
            const GatheredWrite::Progress progress = m_out.front().writeTo(m_pipe, 4 << 20);
            if (progress == GatheredWrite::Progress::waiting) {
                m_writable->setEnabled(true);
                return;
            }
            if (progress == GatheredWrite::Progress::failed) {
                quit();
                return;
            }
            m_out.pop_front();
        }
        if (m_pipe >= 0)
            m_writable->setEnabled(false);
    }

    int m_pipe;
    QSocketNotifier* m_readable;
    QSocketNotifier* m_writable;
    QByteArray m_in;
    std::deque<GatheredWrite> m_out;
    int m_sessions = 0;
};
