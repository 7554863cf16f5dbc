#include "server/ComposioListing.h"

#include <algorithm>

void ComposioListing::ask(qint64 limit, qint64 offset, const std::optional<QString>& query) {
    if (offset <= 0) {
        ++m_listing;
        m_query = query;
        m_limit = limit;
        m_loadedEnd = limit;
    }
    // A given-up request's late reply is taken only while nothing was asked after it.
    m_sent.removeIf([](const Sent& sent) { return !sent.awaited; });
    const Request request{.limit = limit, .offset = offset, .query = query};
    // A request that could not be written gets no reply.
    if (const Ticket ticket = send ? send(request) : 0)
        m_sent.append(Sent{.ticket = ticket, .listing = m_listing, .request = request});
    notify();
}

QList<ComposioListing::Sent>::iterator ComposioListing::find(Ticket ticket) {
    return std::find_if(m_sent.begin(), m_sent.end(),
                        [&](const Sent& sent) { return ticket && sent.ticket == ticket; });
}

ComposioListing::Verdict ComposioListing::answered(Ticket ticket, bool failed) {
    const auto found = find(ticket);
    if (found == m_sent.end())
        return Verdict::drop;
    const Sent sent = *found;
    m_sent.erase(found);
    notify();
    if (sent.listing != m_listing)
        return Verdict::drop;
    if (sent.request.offset <= 0)
        return Verdict::replace;
    if (!failed)
        m_loadedEnd = qMax(m_loadedEnd, sent.request.offset + m_limit);
    return Verdict::append;
}

void ComposioListing::givenUp(Ticket ticket) {
    const auto found = find(ticket);
    if (found == m_sent.end() || !found->awaited)
        return;
    found->awaited = false;
    const bool firstPage = found->listing == m_listing && found->request.offset <= 0;
    notify();
    if (firstPage && !awaitsFirstPage() && firstPageLost)
        firstPageLost(false);
}

void ComposioListing::replaced(Ticket ticket) {
    const auto found = find(ticket);
    if (found == m_sent.end())
        return;
    m_sent.erase(found);
    notify();
}

void ComposioListing::connectionLost() {
    const bool wasWaitingForFirstPage = awaitsFirstPage();
    m_sent.clear();
    notify();
    if (wasWaitingForFirstPage && firstPageLost)
        firstPageLost(true);
}

bool ComposioListing::isWaiting() const {
    return std::any_of(m_sent.begin(), m_sent.end(),
                       [&](const Sent& sent) { return sent.awaited && sent.listing == m_listing; });
}

std::optional<qint64> ComposioListing::offsetOf(Ticket ticket) const {
    for (const Sent& sent : m_sent) {
        if (ticket && sent.ticket == ticket)
            return sent.request.offset;
    }
    return std::nullopt;
}

bool ComposioListing::awaitsFirstPage() const {
    return std::any_of(m_sent.begin(), m_sent.end(), [&](const Sent& sent) {
        return sent.awaited && sent.listing == m_listing && sent.request.offset <= 0;
    });
}

void ComposioListing::notify() const {
    if (waitingChanged)
        waitingChanged();
}
