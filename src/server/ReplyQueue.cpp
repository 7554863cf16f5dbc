#include "server/ReplyQueue.h"

#include <utility>

ReplyQueue::ReplyQueue(int deadlineMs, Clock* clock, QObject* parent)
    : QObject(parent), m_deadlineMs(deadlineMs) {
    for (const Kind kind : {Kind::integrationsPage, Kind::memoriesList}) {
        Lane& kindLane = lane(kind);
        kindLane.deadline = new ClockTimer(clock, this);
        connect(kindLane.deadline, &ClockTimer::timeout, this,
                [this, kind] { deadlinePassed(kind); });
        kindLane.next = new QTimer(this);
        kindLane.next->setSingleShot(true);
        connect(kindLane.next, &QTimer::timeout, this, [this, kind] { sendWaiting(kind); });
    }
}

bool ReplyQueue::fits(const Fit& request, const Fit& reply) {
    return request.offset == reply.offset &&
           (!reply.limit || !request.limit || *reply.limit == *request.limit);
}

ReplyQueue::Ticket ReplyQueue::send(Kind kind, Fit fit, std::function<bool()> write) {
    Lane& kindLane = lane(kind);
    const Ticket ticket = ++m_lastTicket;
    // A later request is the newest: a late reply of an earlier one is no longer taken.
    kindLane.givenUpNewest.reset();
    if (kindLane.inFlight || kindLane.waiting) {
        const std::optional<Waiting> earlier = std::exchange(
            kindLane.waiting, Waiting{.ticket = ticket, .fit = fit, .write = std::move(write)});
        if (earlier && replaced)
            replaced(kind, earlier->ticket);
        return ticket;
    }
    return this->write(kind, ticket, fit, write) ? ticket : 0;
}

bool ReplyQueue::write(Kind kind, Ticket ticket, Fit fit, const std::function<bool()>& write) {
    if (!write || !write())
        return false;
    Lane& kindLane = lane(kind);
    kindLane.inFlight = Sent{.ticket = ticket, .fit = fit};
    kindLane.deadline->start(m_deadlineMs);
    return true;
}

ReplyQueue::Ticket ReplyQueue::answered(Kind kind, Fit reply) {
    Lane& kindLane = lane(kind);
    if (!kindLane.inFlight) {
        if (!kindLane.givenUpNewest || !fits(kindLane.givenUpNewest->fit, reply))
            return 0;
        return std::exchange(kindLane.givenUpNewest, std::nullopt)->ticket;
    }
    if (!fits(kindLane.inFlight->fit, reply))
        return 0;
    const Ticket ticket = std::exchange(kindLane.inFlight, std::nullopt)->ticket;
    kindLane.deadline->stop();
    // The waiting request goes out once this reply has been handled.
    if (kindLane.waiting)
        kindLane.next->start(0);
    return ticket;
}

void ReplyQueue::deadlinePassed(Kind kind) {
    Lane& kindLane = lane(kind);
    if (!kindLane.inFlight)
        return;
    const Sent given = *std::exchange(kindLane.inFlight, std::nullopt);
    if (!kindLane.waiting)
        kindLane.givenUpNewest = given;
    if (givenUp)
        givenUp(kind, given.ticket);
    sendWaiting(kind);
}

void ReplyQueue::sendWaiting(Kind kind) {
    Lane& kindLane = lane(kind);
    if (kindLane.inFlight || !kindLane.waiting)
        return;
    const Waiting next = *std::exchange(kindLane.waiting, std::nullopt);
    if (!write(kind, next.ticket, next.fit, next.write) && givenUp)
        givenUp(kind, next.ticket);
}

void ReplyQueue::clear() {
    for (Lane& kindLane : m_lanes) {
        kindLane.inFlight.reset();
        kindLane.waiting.reset();
        kindLane.givenUpNewest.reset();
        kindLane.deadline->stop();
        kindLane.next->stop();
    }
}

ReplyQueue::Ticket ReplyQueue::inFlight(Kind kind) const {
    return lane(kind).inFlight ? lane(kind).inFlight->ticket : 0;
}

ReplyQueue::Ticket ReplyQueue::waiting(Kind kind) const {
    return lane(kind).waiting ? lane(kind).waiting->ticket : 0;
}
