#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class X11Connection;
typedef union _XEvent XEvent;

// One conversion of an X selection on our own connection, without waiting for it: asks the
// selection's owner for a target into a property of our helper window, follows an incremental
// (INCR) answer chunk by chunk, and hands over the bytes; or nothing when the owner refuses, stays
// silent past the deadline, or sends more than the cap (which ends the transfer at once).
class X11SelectionTransfer : public QObject {
    Q_OBJECT
public:
    struct Data {
        unsigned long type = 0;
        int format = 0; // 8, 16 or 32 bits per item
        QByteArray bytes;
        // The items of a 32-bit answer (atoms, numbers); Xlib hands each one over as a long.
        QList<unsigned long> items32() const;
    };
    enum class Failure { none, refused, timedOut, tooLarge, lost };
    using Done = std::function<void(std::optional<Data>)>;

    X11SelectionTransfer(X11Connection& connection, unsigned long selection, unsigned long target,
                         QObject* parent = nullptr);
    ~X11SelectionTransfer() override;

    // `done` runs once, from the event loop, unless this object goes away first.
    void start(const ClockDeadline& deadline, qint64 maxBytes, Done done);
    // Why the transfer ended without data.
    Failure failure() const { return m_failure; }

private:
    void handle(const XEvent& event);
    // Takes the property's value; false when that ended the transfer.
    bool take(QByteArray* bytes, unsigned long* type, int* format);
    void finish(Failure failure);

    X11Connection& m_connection;
    unsigned long m_selection;
    unsigned long m_target;
    unsigned long m_window = 0;
    unsigned long m_property = 0;
    unsigned long m_incr = 0;
    qint64 m_maxBytes = 0;
    int m_listener = 0;
    bool m_incremental = false;
    bool m_finished = false;
    Failure m_failure = Failure::none;
    Data m_data;
    ClockTimer m_deadline;
    Done m_done;
};
