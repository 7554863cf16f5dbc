#pragma once

#include <QObject>
#include <QSet>
#include <QString>

// The DevTools address that Quick Detect stores as the CDP URL lives as long as the relay that
// serves it: once the relay has ended (the browser closed or crashed, tovix quit), its port is
// free for anyone to take, and whoever did would receive the agent's browser commands. So the
// stored address is cleared when its relay ends, and an address that Quick Detect stored in an
// earlier run (which ended without clearing it) is never sent to the local server. An address the
// user typed stays as typed. Main thread.
class QuickDetectAddress : public QObject {
    Q_OBJECT
public:
    static QuickDetectAddress& shared();

    // Stores `address`, served by a relay of this run, as the CDP URL.
    void store(const QString& address);
    // The relay that served `address` has ended. True when the address was still the stored CDP
    // URL and has been cleared (the local server should be told).
    bool relayEnded(const QString& address);
    // The CDP URL to tell the local server: the stored one, unless it is an address of Quick
    // Detect that no relay of this run serves, which is cleared instead.
    QString cdpUrlForServer();
    // At start, before any pane shows it: an address an earlier run's Quick Detect left (that run
    // was killed, or its settings could not be written as it quit) is cleared.
    void forgetEarlierRuns();

private:
    // Clears the stored CDP URL when it is an address of Quick Detect that no relay of this run
    // serves; whether it did.
    bool clearUnserved();
    QuickDetectAddress() = default;
    // Whether the stored CDP URL is the address Quick Detect stored last.
    static bool storedIsDetected();
    static void clear();

    QSet<QString> m_served;
};
