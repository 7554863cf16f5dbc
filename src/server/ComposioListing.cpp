#include "server/ComposioListing.h"

#include <algorithm>

void ComposioListing::ask(qint64 limit, qint64 offset, const std::optional<QString>& query) {
    if (offset <= 0) {
        // What earlier listings were answered is no repeat of this one's.
        m_sent.removeIf([](const Sent& sent) { return sent.answered; });
        ++m_listing;
        m_query = query;
        m_limit = limit;
        m_loadedEnd = limit;
        m_arrived.clear();
    }
    const Request request{.limit = limit, .offset = offset, .query = query};
    // A request that could not be written gets no reply.
    if (const Ticket ticket = send ? send(request) : 0)
        m_sent.append(Sent{.ticket = ticket, .listing = m_listing, .request = request});
    notify();
}

ComposioListing::Verdict ComposioListing::answered(Ticket ticket, qint64 offset, bool failed,
                                                   std::optional<qint64> limit, Ticket inOrder) {
    // A reply taken for no request sent here, or for one already given up, is dropped: nothing
    // tells which listing it belongs to. Nor can a page of another size be the one asked for.
    const auto found = std::find_if(m_sent.begin(), m_sent.end(), [&](const Sent& sent) {
        return ticket && sent.ticket == ticket;
    });
    if (found == m_sent.end() || (limit && *limit != found->request.limit))
        return Verdict::drop;
    const bool taken = isShownListing(*found);
    // A reply standing in for this request may be another search's page: it shows, but the
    // request's own failure, when it comes, still says so.
    const auto answers = std::find_if(m_sent.begin(), m_sent.end(), [&](const Sent& sent) {
        return inOrder && sent.ticket == inOrder;
    });
    const bool ownSearch = !inOrder || inOrder == ticket ||
                           (answers != m_sent.end() && answers->request.query == m_query &&
                            answers->request.limit == m_limit);
    // Kept while its listing is shown: the server may send the page again.
    found->awaited = false;
    found->answered = true;
    if (!taken)
        m_sent.erase(found);
    // A page that is shown stays shown: a failed repeat of it does not take its place. A failure
    // that answers no request on the queue is not such a repeat: it is the last word of the
    // server, which may have sent an earlier page twice.
    const bool failedRepeat = taken && failed && inOrder && m_arrived.contains(offset);
    if (taken && !failedRepeat) {
        // The page that the shown listing asks for has come: its other requests for that page wait
        // no longer, though their own replies are still judged when they come.
        for (Sent& sent : m_sent) {
            if (sent.listing == m_listing && sent.request.offset == offset)
                sent.awaited = false;
        }
        if (!failed && ownSearch) {
            m_arrived.insert(offset);
            if (offset > 0)
                m_loadedEnd = qMax(m_loadedEnd, offset + m_limit);
        }
    }
    notify();
    if (!taken || failedRepeat)
        return Verdict::drop;
    return offset == 0 ? Verdict::replace : Verdict::append;
}

void ComposioListing::overdue(Ticket ticket) {
    const auto found = std::find_if(m_sent.begin(), m_sent.end(),
                                    [&](const Sent& sent) { return sent.ticket == ticket; });
    if (found != m_sent.end())
        settle(found, false);
}

void ComposioListing::lost(Ticket ticket) {
    const auto found = std::find_if(m_sent.begin(), m_sent.end(),
                                    [&](const Sent& sent) { return sent.ticket == ticket; });
    if (found != m_sent.end())
        settle(found, true);
}

// A request stops being waited for (and, when `remove`, is forgotten): when it was the shown
// listing's last hope of a first page, the listing says so rather than show the earlier list.
void ComposioListing::settle(QList<Sent>::iterator sent, bool remove) {
    const bool wasFirstPage = isAwaitedFirstPage(*sent);
    sent->awaited = false;
    if (remove)
        m_sent.erase(sent);
    notify();
    if (wasFirstPage && !awaitsFirstPage() && firstPageLost)
        firstPageLost(false);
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
        if (sent.ticket == ticket)
            return sent.request.offset;
    }
    return std::nullopt;
}

// A first page depends only on the search and the page size: one asked for by an earlier listing
// with the same ones is this listing's first page too.
bool ComposioListing::isShownListing(const Sent& sent) const {
    if (sent.listing == m_listing)
        return true;
    return sent.request.offset <= 0 && sent.request.query == m_query &&
           sent.request.limit == m_limit;
}

bool ComposioListing::isAwaitedFirstPage(const Sent& sent) const {
    return sent.awaited && sent.listing == m_listing && sent.request.offset <= 0;
}

bool ComposioListing::awaitsFirstPage() const {
    return std::any_of(m_sent.begin(), m_sent.end(),
                       [&](const Sent& sent) { return isAwaitedFirstPage(sent); });
}

void ComposioListing::notify() const {
    if (waitingChanged)
        waitingChanged();
}
