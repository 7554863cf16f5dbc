#include "server/ReplyQueue.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

ReplyQueue::ReplyQueue(int deadlineMs, int graceMs) : m_deadlineMs(deadlineMs), m_graceMs(graceMs) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
}

ReplyQueue::Ticket ReplyQueue::send(Kind kind, qint64 key, const std::function<bool()>& write) {
    // A ping's pong settles the earlier request before the reply to this one can come.
    if (needsPingBefore(kind, key) && sendPing)
        sendPing();
    if (!write || !write())
        return 0;
    append(kind, key, ++m_lastTicket);
    return m_lastTicket;
}

void ReplyQueue::pingWritten() {
    append(Kind::ping, 0, ++m_lastTicket);
}

ReplyQueue::Ticket ReplyQueue::answered(Kind kind, qint64 key) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.kind == kind && entry.key == key;
    });
    if (found == m_entries.end())
        return 0;
    const quint64 clears = m_clears;
    const Ticket ticket = found->ticket;
    const bool wasAwaited = !found->isGivenUp;
    Reports given;
    if (kind == Kind::ping) {
        // Everything written before the ping has had its turn.
        for (auto it = m_entries.begin(); it != found; ++it) {
            if (it->kind != Kind::ping && !it->isGivenUp)
                given.emplace_back(it->kind, it->ticket);
        }
        m_entries.erase(m_entries.begin(), std::next(found));
    } else {
        m_entries.erase(found);
    }
    armTimer();
    report(given, lost, clears);
    if (kind == Kind::ping || wasAwaited)
        return ticket;
    return 0;
}

void ReplyQueue::clear() {
    ++m_clears;
    m_entries.clear();
    m_timer.stop();
}

bool ReplyQueue::isWaiting(Ticket ticket) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.ticket == ticket && !entry.isGivenUp;
    });
}

// Another request of this kind and key is on the queue, and no ping has gone out since the last
// of them.
bool ReplyQueue::needsPingBefore(Kind kind, qint64 key) const {
    const auto last = std::find_if(m_entries.rbegin(), m_entries.rend(), [&](const Entry& entry) {
        return entry.kind == kind && entry.key == key;
    });
    return last != m_entries.rend() && !pingAfter(std::prev(last.base()));
}

bool ReplyQueue::pingAfter(Entries::const_iterator entry) const {
    return std::any_of(std::next(entry), m_entries.cend(),
                       [](const Entry& later) { return later.kind == Kind::ping; });
}

void ReplyQueue::append(Kind kind, qint64 key, Ticket ticket) {
    m_entries.push_back(Entry{.kind = kind,
                              .key = key,
                              .ticket = ticket,
                              .due = QDeadlineTimer(m_deadlineMs),
                              .isOverdue = false,
                              .isGivenUp = false});
    const quint64 clears = m_clears;
    Reports given;
    while (size() > maxEntries) {
        const Entry& oldest = m_entries.front();
        if (oldest.kind != Kind::ping && !oldest.isGivenUp)
            given.emplace_back(oldest.kind, oldest.ticket);
        m_entries.pop_front();
    }
    armTimer();
    report(given, lost, clears);
}

// Requests past their deadline are reported, and a ping goes out behind them unless one already
// follows; those still unanswered a grace later are given up, and stay as markers. Pings wait for
// their pongs without a deadline of their own: the connection's pong deadline watches them.
void ReplyQueue::check() {
    const quint64 clears = m_clears;
    Reports nowOverdue;
    Reports given;
    bool needsPing = false;
    const qint64 now = QDeadlineTimer::current().deadline();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->kind == Kind::ping || it->isGivenUp)
            continue;
        if (!it->isOverdue && it->due.hasExpired()) {
            it->isOverdue = true;
            nowOverdue.emplace_back(it->kind, it->ticket);
            needsPing = needsPing || !pingAfter(it);
        }
        if (it->isOverdue && it->due.deadline() + m_graceMs <= now) {
            it->isGivenUp = true;
            given.emplace_back(it->kind, it->ticket);
        }
    }
    // The ping can end the connection, which clears the queue: then nobody is told.
    if (needsPing && sendPing)
        sendPing();
    armTimer();
    report(nowOverdue, overdue, clears);
    report(given, lost, clears);
}

void ReplyQueue::armTimer() {
    std::optional<qint64> soonest;
    const qint64 now = QDeadlineTimer::current().deadline();
    for (const Entry& entry : m_entries) {
        if (entry.kind == Kind::ping || entry.isGivenUp)
            continue;
        const qint64 at = entry.isOverdue ? entry.due.deadline() + m_graceMs : entry.due.deadline();
        soonest = std::min(soonest.value_or(at), at);
    }
    if (!soonest) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::clamp<qint64>(*soonest - now, 0, m_deadlineMs + m_graceMs)));
}

// Tells `to` of each report, unless the queue has been cleared since `clears` was its count
// (meanwhile, or by a report): what was on it then no longer concerns anyone.
void ReplyQueue::report(const Reports& reports, const std::function<void(Kind, Ticket)>& to,
                        quint64 clears) const {
    for (const auto& [kind, ticket] : reports) {
        if (m_clears != clears)
            return;
        if (const auto callback = to)
            callback(kind, ticket);
    }
}
