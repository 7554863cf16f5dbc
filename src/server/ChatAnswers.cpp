#include "server/ChatAnswers.h"

#include <algorithm>
#include <utility>

void ChatAnswers::written(quint64 number, Ticket stamp, Hold hold) {
    m_requests.push_back(Request{.number = number, .stamp = stamp, .hold = std::move(hold)});
    if (m_requests.size() > maxRequests)
        m_requests.pop_front();
}

ChatAnswers::Owner ChatAnswers::owner() const {
    if (m_requests.empty())
        return Owner::none;
    const Request& answering = m_requests.front();
    if (!isShownChats(answering.number))
        return Owner::left;
    return answering.ended ? Owner::ended : Owner::shown;
}

bool ChatAnswers::isAnsweringTheLast() const {
    return !m_requests.empty() && m_requests.front().number == m_lastNumber;
}

void ChatAnswers::done() {
    if (m_requests.empty())
        return;
    const Request& answering = m_requests.front();
    m_completedRunning = answering.ended ? 0 : answering.number;
    m_requests.pop_front();
}

bool ChatAnswers::isAfterTheShownCompletion() const {
    return m_requests.empty() && m_completedRunning != 0 && m_completedRunning == m_lastNumber &&
           isShownChats(m_completedRunning);
}

bool ChatAnswers::failed() {
    if (m_requests.empty())
        return false;
    Request& answering = m_requests.front();
    answering.ended = true;
    return !std::exchange(answering.inDoubt, true);
}

bool ChatAnswers::stopped() {
    bool newlyInDoubt = false;
    for (Request& request : m_requests) {
        request.ended = true;
        newlyInDoubt = !std::exchange(request.inDoubt, true) || newlyInDoubt;
    }
    return newlyInDoubt;
}

void ChatAnswers::settleBefore(Ticket ping) {
    std::erase_if(m_requests,
                  [&](const Request& request) { return request.inDoubt && request.stamp < ping; });
}
