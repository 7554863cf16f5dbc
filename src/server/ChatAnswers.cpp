#include "server/ChatAnswers.h"

#include <algorithm>

quint64 ChatAnswers::begin(const std::optional<QString>& conversationId) {
    // The chat shown works in this conversation again: its answers are no longer a left chat's.
    if (conversationId)
        m_leftConversations.remove(*conversationId);
    m_requests.push_back(Request{.number = ++m_lastNumber});
    if (m_requests.size() > maxRequests)
        m_requests.pop_front();
    return m_lastNumber;
}

void ChatAnswers::written(quint64 number, Hold hold) {
    if (Request* request = find(number))
        request->written = true;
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

ChatAnswers::Request* ChatAnswers::find(quint64 number) {
    const auto found =
        std::find_if(m_requests.begin(), m_requests.end(),
                     [&](const Request& request) { return request.number == number; });
    return found == m_requests.end() ? nullptr : &*found;
}

ChatAnswers::Owner ChatAnswers::ownerOf(const Request& request) const {
    if (request.left)
        return {};
    return Owner{.request = request.number,
                 .newest = request.number == m_requests.back().number,
                 .stopped = request.stopped};
}

// A second first chunk for the newest request: what it showed was the answer of the earliest of
// the requests just before it whose answers had not begun (a server that works through its
// requests in order began that one first). With none such, the chunk is read in order of arrival.
ChatAnswers::Reading ChatAnswers::firstChunk() {
    Request* latest = newest();
    if (!latest)
        return {};
    Reading reading;
    if (latest->begun || latest->done) {
        Request* earlier = nullptr;
        for (auto it = std::next(m_requests.rbegin()); it != m_requests.rend(); ++it) {
            if (it->begun || it->done)
                break;
            earlier = &*it;
        }
        if (!earlier)
            return Reading{.owner = ownerOf(*latest), .handBack = std::nullopt};
        earlier->begun = true;
        earlier->done = latest->done;
        latest->done = false;
        reading.handBack = earlier->left || earlier->stopped ? 0 : earlier->number;
    }
    latest->begun = true;
    m_open = latest->number;
    reading.owner = ownerOf(*latest);
    return reading;
}

ChatAnswers::Owner ChatAnswers::frame() const {
    if (m_requests.empty())
        return {};
    const auto open =
        std::find_if(m_requests.begin(), m_requests.end(),
                     [&](const Request& request) { return request.number == m_open; });
    return ownerOf(open == m_requests.end() ? m_requests.back() : *open);
}

ChatAnswers::Reading ChatAnswers::done(const QString& conversationId) {
    if (!m_holds.empty())
        m_holds.pop_front();
    Request* owner = m_open ? find(m_open) : nullptr;
    if (!owner)
        owner = newest();
    m_open = 0;
    if (!owner)
        return {};
    Reading reading;
    if (!owner->left && m_leftConversations.contains(conversationId)) {
        // The answer was a left chat's, read as this request's: it waits for its own again.
        owner->begun = false;
        if (owner == newest())
            reading.handBack = 0;
        return reading;
    }
    owner->done = true;
    reading.owner = ownerOf(*owner);
    return reading;
}

void ChatAnswers::clear() {
    // A request begun but not yet written goes out on the next connection.
    std::erase_if(m_requests, [](const Request& request) { return request.written; });
    m_holds.clear();
    m_open = 0;
}
