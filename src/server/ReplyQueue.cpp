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
    if (!write || !write())
        return 0;
    append(kind, key, ++m_lastTicket);
    return m_lastTicket;
}

void ReplyQueue::pingWritten() {
    append(Kind::ping, 0, ++m_lastTicket);
}

ReplyQueue::Ticket ReplyQueue::answered(Kind kind, qint64 key, bool replaces, Ticket* answers) {
    const quint64 clears = m_clears;
    if (answers)
        *answers = 0;
    if (kind == Kind::ping) {
        const auto ping = std::find_if(m_entries.begin(), m_entries.end(),
                                       [](const Entry& entry) { return entry.kind == Kind::ping; });
        if (ping == m_entries.end())
            return 0;
        m_heardPong = true;
        const Ticket ticket = ping->ticket;
        m_entries.erase(ping);
        // The given-up requests before the ping have had their turn.
        std::erase_if(m_entries,
                      [&](const Entry& entry) { return entry.isGivenUp && entry.ticket < ticket; });
        armTimer();
        return ticket;
    }
    const std::pair<int, qint64> slot{int(kind), key};
    const auto oldest = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.kind == kind && entry.key == key;
    });
    if (oldest == m_entries.end())
        return m_lastTaken.value(slot, 0);
    const Entry answered = *oldest;
    m_entries.erase(oldest);
    if (answers)
        *answers = answered.ticket;
    // The requests of its kind written before it have been answered, or never will be.
    Reports given;
    std::erase_if(m_entries, [&](const Entry& entry) {
        if (entry.kind != kind || entry.ticket > answered.ticket)
            return false;
        if (!entry.isGivenUp && !entry.isStoodIn)
            given.emplace_back(entry.kind, entry.ticket);
        return true;
    });
    const auto latest = std::find_if(m_entries.rbegin(), m_entries.rend(), [&](const Entry& entry) {
        return entry.kind == kind && entry.key == key && !entry.isGivenUp;
    });
    Ticket taken = answered.ticket;
    if (latest == m_entries.rend()) {
        m_lastTaken.insert(slot, taken);
    } else if (replaces && !answered.isGivenUp) {
        // The earlier reply may have been lost: this one stands in for the latest request's. Read
        // so, the requests of its kind but of other keys written before that one have had their
        // turn too.
        taken = latest->ticket;
        m_lastTaken.insert(slot, taken);
        latest->isStoodIn = true;
        std::erase_if(m_entries, [&](const Entry& entry) {
            if (entry.kind != kind || entry.key == key || entry.ticket > taken)
                return false;
            if (!entry.isGivenUp && !entry.isStoodIn)
                given.emplace_back(entry.kind, entry.ticket);
            return true;
        });
    }
    armTimer();
    report(given, lost, clears);
    return taken;
}

void ReplyQueue::clear() {
    ++m_clears;
    m_entries.clear();
    m_lastTaken.clear();
    m_heardPong = false;
    m_timer.stop();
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
                              .isGivenUp = false,
                              .isStoodIn = false});
    const quint64 clears = m_clears;
    Reports given;
    while (size() > maxEntries) {
        const Entry& oldest = m_entries.front();
        if (oldest.kind != Kind::ping && !oldest.isGivenUp && !oldest.isStoodIn)
            given.emplace_back(oldest.kind, oldest.ticket);
        m_entries.pop_front();
    }
    armTimer();
    report(given, lost, clears);
}

// When a given-up request leaves the queue: once a pong has said that the server answers pings,
// one more deadline and grace at most (the pong of a ping written after it retires it sooner); at
// once otherwise.
qint64 ReplyQueue::retiresAt(const Entry& entry) const {
    const qint64 givenUp = entry.due.deadline() + m_graceMs;
    return m_heardPong ? givenUp + m_deadlineMs + m_graceMs : givenUp;
}

// Requests past their deadline are reported, and those still unanswered a grace later are given up;
// a ping goes out behind them unless one already follows, and they leave when it is answered or
// their time is up. A request stood in for had a reply: it is not reported, and keeps its place
// in the same way. Pings wait for their pongs without a deadline of their own: the connection's
// pong deadline watches them.
void ReplyQueue::check() {
    const quint64 clears = m_clears;
    Reports nowOverdue;
    Reports given;
    bool needsPing = false;
    const qint64 now = QDeadlineTimer::current().deadline();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->kind == Kind::ping) {
            ++it;
            continue;
        }
        if (!it->isOverdue && it->due.hasExpired()) {
            it->isOverdue = true;
            if (!it->isStoodIn)
                nowOverdue.emplace_back(it->kind, it->ticket);
        }
        if (it->isOverdue && !it->isGivenUp && it->due.deadline() + m_graceMs <= now) {
            it->isGivenUp = true;
            if (!it->isStoodIn)
                given.emplace_back(it->kind, it->ticket);
            needsPing = needsPing || (m_heardPong && !pingAfter(it));
        }
        if (it->isGivenUp && retiresAt(*it) <= now) {
            it = m_entries.erase(it);
            continue;
        }
        ++it;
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
        if (entry.kind == Kind::ping)
            continue;
        const qint64 at = entry.isGivenUp   ? retiresAt(entry)
                          : entry.isOverdue ? entry.due.deadline() + m_graceMs
                                            : entry.due.deadline();
        soonest = std::min(soonest.value_or(at), at);
    }
    if (!soonest) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::clamp<qint64>(*soonest - now, 0, 2 * (m_deadlineMs + m_graceMs))));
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
