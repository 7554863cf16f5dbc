#include "server/ChatAnswers.h"

#include <algorithm>

ChatAnswers::ChatAnswers(int quietMs, int pollMs, Clock* clock, QObject* parent)
    : QObject(parent), m_quietMs(quietMs), m_pollMs(pollMs), m_quiet(clock) {
    connect(&m_quiet, &ClockTimer::timeout, this, [this] {
        end();
        pump();
    });
    m_pump.setSingleShot(true);
    connect(&m_pump, &QTimer::timeout, this, [this] { pump(); });
}

quint64 ChatAnswers::ask(ChatQuestion question) {
    if (m_waiting.size() >= maxWaiting)
        return 0;
    // The answers on their way end for the user: the one in flight now, every waiting one as soon
    // as it has gone out.
    for (Request& waiting : m_waiting)
        waiting.stopped = true;
    if (m_inFlight && !m_inFlight->stopped) {
        m_inFlight->stopped = true;
        if (writeStop)
            writeStop();
        settleLater();
    }
    m_waiting.push_back(
        Request{.number = ++m_lastNumber, .chat = m_chat, .question = std::move(question)});
    // Once whatever asked has finished: a request written at once is reported after the ask.
    m_pump.start(0);
    return m_lastNumber;
}

void ChatAnswers::stop() {
    for (Request& waiting : m_waiting)
        waiting.stopped = true;
    if (!m_inFlight || m_inFlight->stopped)
        return;
    m_inFlight->stopped = true;
    if (writeStop)
        writeStop();
    settleLater();
}

void ChatAnswers::leave(const std::optional<QString>& conversationId) {
    const bool outstanding = m_inFlight || !m_waiting.empty();
    if (outstanding)
        m_leftConversations.insert(m_chat, conversationId);
    ++m_chat;
}

const ChatAnswers::Request* ChatAnswers::frame() {
    if (!m_inFlight)
        return nullptr;
    if (m_quiet.isActive())
        settleLater();
    return &*m_inFlight;
}

const ChatAnswers::Request* ChatAnswers::fail() {
    if (!m_inFlight)
        return nullptr;
    m_inFlight->failed = true;
    return &*m_inFlight;
}

std::optional<ChatAnswers::Request> ChatAnswers::done() {
    if (!m_inFlight)
        return std::nullopt;
    std::optional<Request> ended = m_inFlight;
    end();
    m_pump.start(0);
    return ended;
}

void ChatAnswers::leftChatIsIn(quint64 chat, const QString& conversationId) {
    if (m_leftConversations.contains(chat))
        m_leftConversations.insert(chat, conversationId);
}

void ChatAnswers::clear() {
    m_inFlight.reset();
    m_lastEnded.reset();
    end();
    // What waits goes out in turn, on the next connection if one is back in time.
    m_pump.start(0);
}

void ChatAnswers::settleLater() {
    m_quiet.start(m_quietMs);
}

// The request in flight (if any) has ended; a left chat whose requests have all ended is
// forgotten.
void ChatAnswers::end() {
    if (m_inFlight) {
        m_lastEnded = std::exchange(m_inFlight, std::nullopt);
        m_lastEnded->question.hold.reset();
    }
    m_quiet.stop();
    for (auto it = m_leftConversations.begin(); it != m_leftConversations.end();) {
        const quint64 chat = it.key();
        const bool outstanding =
            std::any_of(m_waiting.begin(), m_waiting.end(),
                        [&](const Request& request) { return request.chat == chat; });
        it = outstanding ? std::next(it) : m_leftConversations.erase(it);
    }
}

void ChatAnswers::pump() {
    while (!m_inFlight && !m_waiting.empty()) {
        if (mayGo && !mayGo(m_waiting.front())) {
            m_pump.start(m_pollMs);
            return;
        }
        m_inFlight = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_lastEnded.reset();
        if (!write || !write(*m_inFlight)) {
            // Not written: no answer will come for it, and what it held goes.
            end();
            continue;
        }
        if (m_inFlight && m_inFlight->stopped) {
            // A later question came while it waited: it is stopped as soon as it is out.
            if (writeStop)
                writeStop();
            settleLater();
        }
    }
}
