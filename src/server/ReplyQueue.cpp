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
    const Ticket ticket = found->ticket;
    std::vector<std::pair<Kind, Ticket>> given;
    if (kind == Kind::ping) {
        // Everything written before the ping has had its turn.
        for (auto it = m_entries.begin(); it != found; ++it) {
            if (it->kind != Kind::ping)
                given.emplace_back(it->kind, it->ticket);
        }
        m_entries.erase(m_entries.begin(), std::next(found));
    } else {
        m_entries.erase(found);
    }
    armTimer();
    for (const auto& [lostKind, lostTicket] : given) {
        if (lost)
            lost(lostKind, lostTicket);
    }
    return ticket;
}

void ReplyQueue::clear() {
    m_entries.clear();
    m_timer.stop();
}

bool ReplyQueue::isWaiting(Ticket ticket) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& entry) { return entry.ticket == ticket; });
}

// Another request of this kind and key waits, and no ping has gone out since the last of them.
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
                              .isOverdue = false});
    armTimer();
}

// Requests past their deadline are reported, and a ping goes out behind them unless one already
// follows; whatever is still here a grace later is given up.
void ReplyQueue::check() {
    std::vector<std::pair<Kind, Ticket>> nowOverdue;
    std::vector<std::pair<Kind, Ticket>> given;
    bool needsPing = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->isOverdue && it->due.hasExpired()) {
            it->isOverdue = true;
            if (it->kind != Kind::ping) {
                nowOverdue.emplace_back(it->kind, it->ticket);
                needsPing = needsPing || !pingAfter(it);
            }
        }
        if (it->isOverdue &&
            it->due.deadline() + m_graceMs <= QDeadlineTimer::current().deadline()) {
            if (it->kind != Kind::ping)
                given.emplace_back(it->kind, it->ticket);
            it = m_entries.erase(it);
            continue;
        }
        ++it;
    }
    if (needsPing && sendPing)
        sendPing();
    armTimer();
    for (const auto& [kind, ticket] : nowOverdue) {
        if (overdue)
            overdue(kind, ticket);
    }
    for (const auto& [kind, ticket] : given) {
        if (lost)
            lost(kind, ticket);
    }
}

void ReplyQueue::armTimer() {
    std::optional<qint64> soonest;
    const qint64 now = QDeadlineTimer::current().deadline();
    for (const Entry& entry : m_entries) {
        const qint64 at = entry.isOverdue ? entry.due.deadline() + m_graceMs : entry.due.deadline();
        soonest = std::min(soonest.value_or(at), at);
    }
    if (!soonest) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::clamp<qint64>(*soonest - now, 0, m_deadlineMs + m_graceMs)));
}
