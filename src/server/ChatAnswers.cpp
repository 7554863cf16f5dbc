#include "server/ChatAnswers.h"

#include <algorithm>

quint64 ChatAnswers::begin(const std::optional<QString>& conversationId) {
    // The chat shown works in this conversation again: its answers are no longer a left chat's.
    if (conversationId)
        m_leftConversations.remove(*conversationId);
    m_requests.push_back(Request{.number = ++m_lastNumber});
    keepBounded();
    return m_lastNumber;
}

void ChatAnswers::written(quint64 number, Hold hold) {
    const auto found =
        std::find_if(m_requests.begin(), m_requests.end(),
                     [&](const Request& request) { return request.number == number; });
    if (found != m_requests.end())
        found->written = true;
    if (hold)
        m_holds.push_back(std::move(hold));
    if (m_holds.size() > maxRequests)
        m_holds.pop_front();
}

void ChatAnswers::unsent(quint64 number) {
    std::erase_if(m_requests, [&](const Request& request) { return request.number == number; });
}

void ChatAnswers::leave(const std::optional<QString>& conversationId) {
    m_firstShown = m_lastNumber + 1;
    for (Request& request : m_requests)
        request.left = true;
    if (conversationId)
        m_leftConversations.insert(*conversationId);
}

void ChatAnswers::stop() {
    for (Request& request : m_requests)
        request.stopped = true;
}

bool ChatAnswers::isShownChats(quint64 number) const {
    return number >= m_firstShown;
}

qsizetype ChatAnswers::indexOf(quint64 number) const {
    const auto found =
        std::find_if(m_requests.begin(), m_requests.end(),
                     [&](const Request& request) { return request.number == number; });
    return found == m_requests.end() ? -1 : qsizetype(found - m_requests.begin());
}

const ChatAnswers::Request* ChatAnswers::find(quint64 number) const {
    const qsizetype at = indexOf(number);
    return at < 0 ? nullptr : &m_requests[std::size_t(at)];
}

ChatAnswers::Owner ChatAnswers::ownerOf(quint64 number) const {
    const Request* request = find(number);
    if (!request || request->left)
        return {};
    return Owner{.request = number,
                 .newest = number == m_requests.back().number,
                 .stopped = request->stopped};
}

bool ChatAnswers::place(Answer answer, quint64 latest, QList<Move>* moves) {
    const qsizetype at = indexOf(latest);
    if (at < 0)
        return false;
    // Owners rise with the answers: each earlier answer goes before the next one's request.
    QList<std::pair<std::size_t, quint64>> shifted;
    qsizetype room = at - 1;
    for (std::size_t i = m_answers.size(); i-- > 0;) {
        const qsizetype owner = indexOf(m_answers[i].owner);
        if (owner <= room)
            break;
        if (room < 0)
            return false;
        shifted.prepend({i, m_requests[std::size_t(room)].number});
        --room;
    }
    for (const auto& [index, owner] : std::as_const(shifted)) {
        Answer& earlier = m_answers[index];
        const Request* target = find(owner);
        moves->append(Move{.from = earlier.owner,
                           .to = target->left || target->stopped ? 0 : owner,
                           .done = earlier.done});
        earlier.owner = owner;
    }
    answer.owner = latest;
    m_answers.push_back(answer);
    keepBounded();
    return true;
}

ChatAnswers::Reading ChatAnswers::firstChunk() {
    if (m_requests.empty())
        return {};
    Reading reading;
    // With no room for another answer before the newest one's, the chunk is read in order of
    // arrival.
    if (!place(Answer{}, m_requests.back().number, &reading.moves))
        return Reading{.owner = frame(), .moves = {}};
    m_lastAnswerRuns = true;
    reading.owner = ownerOf(m_requests.back().number);
    return reading;
}

ChatAnswers::Owner ChatAnswers::frame() const {
    if (m_requests.empty())
        return {};
    if (m_lastAnswerRuns && !m_answers.empty())
        return ownerOf(m_answers.back().owner);
    return ownerOf(m_requests.back().number);
}

ChatAnswers::Reading ChatAnswers::done(const QString& conversationId) {
    if (!m_holds.empty())
        m_holds.pop_front();
    if (m_requests.empty())
        return {};
    Reading reading;
    const quint64 newest = m_requests.back().number;
    if (!m_lastAnswerRuns) {
        // A "done" with no answer running: for a newest request without an answer, one that began
        // and ended at once; otherwise it is read in order of arrival.
        const bool newestHasOne = !m_answers.empty() && m_answers.back().owner == newest;
        if (newestHasOne || !place(Answer{}, newest, &reading.moves)) {
            reading.owner = ownerOf(newest);
            return reading;
        }
    }
    m_lastAnswerRuns = false;
    Answer& answer = m_answers.back();
    answer.done = true;
    const Request* owner = find(answer.owner);
    if (owner && !owner->left && m_leftConversations.contains(conversationId)) {
        // The answer was a left chat's: it moves back to that chat's latest request.
        const Answer moved = answer;
        m_answers.pop_back();
        if (!place(moved, m_firstShown - 1, &reading.moves))
            m_answers.push_back(Answer{.owner = 0, .done = true});
        reading.moves.append(Move{.from = moved.owner, .to = 0, .done = true});
        return reading;
    }
    reading.owner = ownerOf(answer.owner);
    return reading;
}

void ChatAnswers::clear() {
    // A request begun but not yet written goes out on the next connection.
    std::erase_if(m_requests, [](const Request& request) { return request.written; });
    m_answers.clear();
    m_lastAnswerRuns = false;
    m_holds.clear();
}

void ChatAnswers::keepBounded() {
    while (m_requests.size() > maxRequests)
        m_requests.pop_front();
    while (m_answers.size() > maxRequests)
        m_answers.pop_front();
}
