#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

class QSocketNotifier;

// A connection of our own to the X server, separate from Qt's, read on the main thread through a
// socket notifier. Keeping it apart lets desktop-wide input, grabs and selection transfers run
// without touching Qt's event queue, and lets a broken display end only this connection: when the
// server goes away the connection reports lost() and is never used again (the process goes on).
class X11Connection : public QObject {
    Q_OBJECT
public:
    // The connection to $DISPLAY, opened on first use.
    static X11Connection& shared();

    // Opens `displayName` (empty: $DISPLAY). Check isOpen() afterwards.
    explicit X11Connection(const QString& displayName = {}, QObject* parent = nullptr);
    ~X11Connection() override;

    bool isOpen() const { return m_display != nullptr && !m_lost; }
    // Why the connection is not open; empty while it is.
    QString lastError() const { return m_lastError; }
    // Null when closed or lost.
    Display* display() const { return isOpen() ? m_display : nullptr; }
    unsigned long root() const { return m_root; }
    // An unmapped window of ours for selection transfers and selection-owner notices.
    unsigned long helperWindow() const { return m_helper; }
    // Whether this connection goes to the display that Qt's own windows live on.
    bool sharesQtDisplay() const { return m_sharesQtDisplay; }

    bool hasXInput2() const { return m_xiOpcode >= 0; }
    bool hasXTest() const { return m_hasXTest; }
    bool hasXFixes() const { return m_xfixesEventBase >= 0; }
    int xiOpcode() const { return m_xiOpcode; }
    int xfixesEventBase() const { return m_xfixesEventBase; }

    // Listeners see every event read from the connection, generic events with their data loaded.
    using Listener = std::function<void(XEvent&)>;
    int addListener(Listener listener);
    void removeListener(int token);

    // Desktop-wide raw button and key events; counted, so several users can ask.
    void retainRawInput();
    void releaseRawInput();

    // Reads what the server sent and hands it to the listeners.
    void dispatchPending();
    // Round trip to the server, then dispatch: every event caused before the call has been seen.
    void sync();
    // Dispatches, from the event loop, what a round trip left in Xlib's queue (where the socket
    // notifier cannot see it).
    void dispatchLater();

    // Whether X window `window` is one of this process's visible top-level windows or a window
    // manager frame around one.
    bool isOwnWindow(unsigned long window);

signals:
    void lost(const QString& reason);

private:
    void markLost();
    void handle(XEvent& event);

    Display* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QString m_lastError;
    bool m_lost = false;
    bool m_sharesQtDisplay = false;
    bool m_dispatchQueued = false;
    unsigned long m_root = 0;
    unsigned long m_helper = 0;
    int m_xiOpcode = -1;
    int m_xfixesEventBase = -1;
    bool m_hasXTest = false;
    int m_rawInputUsers = 0;
    int m_nextToken = 1;
    std::map<int, Listener> m_listeners;
};

// Catches the X errors of the requests made while it lives (a window that vanished, a key another
// client grabbed) instead of letting Xlib's default handler end the process.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to process every request so far; returns the first error code, 0 if
    // none.
    int sync();

private:
    Display* m_display;
};
