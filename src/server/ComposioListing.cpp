#include "server/ComposioListing.h"

#include <algorithm>

namespace {

// Late replies are told apart for this many requests past their deadline at most.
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
    }
    const Request request{.limit = limit, .offset = offset, .query = query};
    // A request that could not be written gets no reply.
    if (send && send(request)) {
        m_onWire.append(Sent{.listing = m_listing,
                             .request = request,
                             .due = QDeadlineTimer(m_deadlineMs, Qt::CoarseTimer)});
        armTimer();
    }
    notify();
}

ComposioListing::Verdict ComposioListing::answered(qint64 offset, bool failed) {
    // A reply that answers no request known here is taken as the shown listing's.
    bool taken = true;
    const auto found = std::find_if(m_onWire.begin(), m_onWire.end(), [&](const Sent& sent) {
        return sent.request.offset == offset;
    });
    if (found != m_onWire.end()) {
        taken = isShownListing(*found);
        m_onWire.erase(found);
    }
    if (taken) {
        // The page that the shown listing asks for has come: its other requests for that page wait
        // no longer, though their own replies are still told apart when they come.
        for (Sent& sent : m_onWire) {
            if (sent.listing == m_listing && sent.request.offset == offset)
                sent.awaited = false;
        }
        if (offset > 0 && !failed)
            m_loadedEnd = qMax(m_loadedEnd, offset + m_limit);
    }
    armTimer();
    notify();
    if (!taken)
        return Verdict::drop;
    return offset == 0 ? Verdict::replace : Verdict::append;
}

void ComposioListing::connectionLost() {
    m_onWire.clear();
    m_timer.stop();
    notify();
}

bool ComposioListing::isWaiting() const {
    return std::any_of(m_onWire.begin(), m_onWire.end(),
                       [&](const Sent& sent) { return sent.awaited && sent.listing == m_listing; });
}

// A first page depends only on the search and the page size: one asked for by an earlier listing
// with the same ones is this listing's first page too.
bool ComposioListing::isShownListing(const Sent& sent) const {
    if (sent.listing == m_listing)
        return true;
    return sent.request.offset <= 0 && sent.request.query == m_query &&
           sent.request.limit == m_limit;
}

// Requests past their deadline are no longer waited for; they stay on the wire until their
// replies come, the oldest forgotten first once too many have gathered.
void ComposioListing::expire() {
    qsizetype overdue = 0;
    for (Sent& sent : m_onWire) {
        if (sent.awaited && sent.due.hasExpired())
            sent.awaited = false;
        if (!sent.awaited)
            ++overdue;
    }
    for (auto it = m_onWire.begin(); overdue > overdueKept && it != m_onWire.end();) {
        if (!it->awaited) {
            it = m_onWire.erase(it);
            --overdue;
        } else {
            ++it;
        }
    }
    armTimer();
    notify();
}

void ComposioListing::armTimer() {
    std::optional<qint64> soonest;
    for (const Sent& sent : std::as_const(m_onWire)) {
        if (sent.awaited)
            soonest = qMin(soonest.value_or(sent.due.remainingTime()), sent.due.remainingTime());
    }
    if (!soonest) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(qBound(qint64(0), *soonest, qint64(m_deadlineMs))));
}

void ComposioListing::notify() const {
    if (waitingChanged)
        waitingChanged();
}
