#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

// The list requests of one connection whose replies name no request: the memories list and the
// pages of the integrations listing. A reply says at most its kind and, for a page, its offset and
// page size, and a server may answer each message in a task of its own, so here at most one
// request of a kind is in flight. A newer one waits in a single slot (the newest wins: the one it
// replaces never goes out) and goes out once the reply has come or the one in flight is given up
// at its deadline.
//
// A reply answers the request in flight when it fits it (a page's offset and page size). A reply
// with none in flight (sent twice, sent unasked, or after its request's deadline) answers nothing,
// with one exception: when the newest request of its kind was given up at its deadline, a reply
// that fits it is its own, late. The waiting request goes out only once the reply has been
// handled, so that a reply sent twice in a row finds none in flight.
class ReplyQueue : public QObject {
    Q_OBJECT
public:
    enum class Kind { integrationsPage, memoriesList };
    // Numbers every request, from 1, for the life of the queue; 0 is none.
    using Ticket = quint64;
    // What a reply carries that must match its request: a page's offset and page size.
    struct Fit {
        qint64 offset = 0;
        std::optional<qint64> limit;
    };

    explicit ReplyQueue(int deadlineMs, Clock* clock = nullptr, QObject* parent = nullptr);

    // A request got no reply by its deadline, or could not be written when its turn came: whoever
    // waits for it stops waiting.
    std::function<void(Kind, Ticket)> givenUp;
    // A waiting request was replaced by a newer one of its kind: it never goes out.
    std::function<void(Kind, Ticket)> replaced;

    // Sends a request with `write` (true when the frame went out): now when none of its kind is in
    // flight or waiting, else once its turn comes. Its ticket; 0 when it was to go out now and
    // could not be written.
    Ticket send(Kind kind, Fit fit, std::function<bool()> write);
    // A reply of this kind came, carrying `reply`: the ticket of the request it answers, 0 for
    // none.
    Ticket answered(Kind kind, Fit reply);
    // The connection has gone: nothing written on it will be answered, nothing waiting goes out,
    // and nobody is told.
    void clear();

    // The request of the kind in flight and the one waiting; 0 for none.
    Ticket inFlight(Kind kind) const;
    Ticket waiting(Kind kind) const;

private:
    struct Sent {
        Ticket ticket = 0;
        Fit fit;
    };
    struct Waiting {
        Ticket ticket = 0;
        Fit fit;
        std::function<bool()> write;
    };
    // One kind's requests: at most one in flight and one waiting.
    struct Lane {
        std::optional<Sent> inFlight;
        std::optional<Waiting> waiting;
        // The newest request of the kind, given up unanswered: a late reply that fits is its own.
        std::optional<Sent> givenUpNewest;
        ClockTimer* deadline = nullptr;
        QTimer* next = nullptr;
    };

    static bool fits(const Fit& request, const Fit& reply);
    Lane& lane(Kind kind) { return m_lanes[std::size_t(kind)]; }
    const Lane& lane(Kind kind) const { return m_lanes[std::size_t(kind)]; }
    bool write(Kind kind, Ticket ticket, Fit fit, const std::function<bool()>& write);
    void deadlinePassed(Kind kind);
    void sendWaiting(Kind kind);

    int m_deadlineMs;
    Ticket m_lastTicket = 0;
    std::array<Lane, 2> m_lanes;
};
