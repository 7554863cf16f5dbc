#include "server/ComposioListing.h"

#include <algorithm>

namespace {

// Late replies are judged against this many requests past their deadline at most.
constexpr qsizetype overdueKept = 32;

} // namespace

ComposioListing::ComposioListing(int deadlineMs) : m_deadlineMs(deadlineMs) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { expire(); });
}

void ComposioListing::ask(qint64 limit, qint64 offset, const std::optional<QString>& query) {
    if (offset <= 0) {
        ++m_listing;
        m_query = query;
        m_limit = limit;
        m_loadedEnd = limit;
        // What an earlier listing still meant to ask for is of no use to this one.
        m_held.clear();
    }
    const Request request{.limit = limit, .offset = offset, .query = query};
    m_held.removeIf([&](const Request& held) { return held.offset == offset; });
    if (isOnWire(offset))
        m_held.append(request);
    else
        sendNow(request);
    notify();
}

ComposioListing::Verdict ComposioListing::answered(qint64 offset, bool failed) {
    std::optional<quint64> listing;
    const auto sameOffset = [&](const Sent& sent) { return sent.offset == offset; };
    if (const auto found = std::find_if(m_onWire.begin(), m_onWire.end(), sameOffset);
        found != m_onWire.end()) {
        listing = found->listing;
        m_onWire.erase(found);
        armTimer();
    } else if (const auto late = std::find_if(m_overdue.begin(), m_overdue.end(), sameOffset);
               late != m_overdue.end()) {
        listing = late->listing;
        m_overdue.erase(late);
    }
    // A reply that answers no request known here is taken as the shown listing's.
    Verdict verdict = Verdict::drop;
    if (!listing || *listing == m_listing) {
        verdict = offset == 0 ? Verdict::replace : Verdict::append;
        if (offset > 0 && !failed)
            m_loadedEnd = qMax(m_loadedEnd, offset + m_limit);
    }
    sendHeld(offset);
    notify();
    return verdict;
}

void ComposioListing::connectionLost() {
    m_onWire.clear();
    m_overdue.clear();
    m_held.clear();
    m_timer.stop();
    notify();
}

bool ComposioListing::isWaiting() const {
    return !m_held.isEmpty() || std::any_of(m_onWire.begin(), m_onWire.end(),
                                            [&](const Sent& s) { return s.listing == m_listing; });
}

bool ComposioListing::isOnWire(qint64 offset) const {
    return std::any_of(m_onWire.begin(), m_onWire.end(),
                       [&](const Sent& sent) { return sent.offset == offset; });
}

void ComposioListing::sendNow(const Request& request) {
    m_onWire.append(Sent{.listing = m_listing,
                         .offset = request.offset,
                         .due = QDeadlineTimer(m_deadlineMs, Qt::CoarseTimer)});
    armTimer();
    if (send)
        send(request);
}

void ComposioListing::sendHeld(qint64 offset) {
    if (isOnWire(offset))
        return;
    const auto held = std::find_if(m_held.begin(), m_held.end(), [&](const Request& request) {
        return request.offset == offset;
    });
    if (held == m_held.end())
        return;
    const Request request = *held;
    m_held.erase(held);
    sendNow(request);
}

// Requests past their deadline are no longer waited for; their offsets are free again.
void ComposioListing::expire() {
    QList<qint64> freed;
    for (auto it = m_onWire.begin(); it != m_onWire.end();) {
        if (it->due.hasExpired()) {
            freed.append(it->offset);
            m_overdue.append(*it);
            it = m_onWire.erase(it);
        } else {
            ++it;
        }
    }
    if (m_overdue.size() > overdueKept)
        m_overdue.remove(0, m_overdue.size() - overdueKept);
    for (qint64 offset : std::as_const(freed))
        sendHeld(offset);
    armTimer();
    notify();
}

void ComposioListing::armTimer() {
    if (m_onWire.isEmpty()) {
        m_timer.stop();
        return;
    }
    qint64 soonest = m_onWire.first().due.remainingTime();
    for (const Sent& sent : std::as_const(m_onWire))
        soonest = qMin(soonest, sent.due.remainingTime());
    m_timer.start(int(qBound(qint64(0), soonest, qint64(m_deadlineMs))));
}

void ComposioListing::notify() const {
    if (waitingChanged)
        waitingChanged();
}
