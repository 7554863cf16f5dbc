#pragma once

#include "platform/GlobalInput.h"

#include <QHash>
#include <QList>
#include <QObject>

class X11Connection;

// Desktop-wide mouse buttons and keys from XInput2 raw events on the root window of our own X
// connection (platform/x11/X11Connection.h). Raw events carry no position, so the pointer is asked
// for when a button event is read (a few milliseconds after it happened; the server's motion
// history is no help, servers differ in what it records); whether it is over one of our windows is
// decided from the top-level window under it, or, when that window went away before the raw event
// was read (a pick that closes a popover), from Qt having delivered a button event of the same
// server time to one of our windows.
class X11GlobalInput : public QObject, public GlobalInput {
    Q_OBJECT
public:
    // `connection` defaults to X11Connection::shared().
    explicit X11GlobalInput(X11Connection* connection = nullptr, QObject* parent = nullptr);
    ~X11GlobalInput() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_listener != 0; }
    QString lastError() const override { return m_lastError; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const union _XEvent& event);
    bool qtDeliveredButtonAt(unsigned long time) const;
    void updateModifiers();

    X11Connection* m_connection;
    int m_listener = 0;
    QString m_lastError;
    // Held modifier keys by key code, with the modifier each stands for.
    QHash<int, ModifierKey> m_heldModifiers;
    ModifierKeys m_modifiers;
    // Server times of the last button events Qt delivered to our windows.
    QList<quint32> m_ownButtonTimes;
};
