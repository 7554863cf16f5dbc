#pragma once

#include "platform/Clock.h"
#include "platform/SelectedTextSource.h"

#include <QObject>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QMimeData;
class QWindow;
class X11Connection;

// Selected text on X11. The focused element's selection is asked of accessibility first (when a
// reader is set); otherwise the PRIMARY selection counts, but only when an application took it
// after the last left mouse-down (XFixes owner-change notices), so an old selection is never
// reported. The copy keystroke is a synthesized Ctrl+C (XTest); the user's clipboard is saved
// beforehand in every format its owner offers and given back afterwards, but only when the
// keystroke actually replaced it. Every transfer runs on our own connection without waiting, within
// a deadline and a size cap; a clipboard that cannot be saved in time is left alone and nothing is
// copied.
class X11SelectedText : public QObject, public SelectedTextSource {
    Q_OBJECT
public:
    // `connection` defaults to X11Connection::shared().
    explicit X11SelectedText(X11Connection* connection = nullptr, QObject* parent = nullptr);
    ~X11SelectedText() override;

    void readSelectedText(const ApplicationIdentity& app, Handler done) override;
    // One copy at a time: a second one asked for meanwhile gets nothing.
    void copySelectedText(Handler done) override;

    // Reads the selected text of the focused element of the application with process id `pid`
    // through accessibility and hands it on (absent when unavailable), at once or later.
    std::function<void(qint64 pid, Handler)> accessibilityReader;

    // How long an application may take to hand over a selection, to take the clipboard after the
    // keystroke, and to hand over the clipboard for saving; the largest text and the largest
    // clipboard taken.
    int transferTimeoutMs = 500;
    int copyTimeoutMs = 100;
    int saveTimeoutMs = 500;
    qint64 maxTextBytes = qint64(16) << 20;
    qint64 maxClipboardBytes = qint64(64) << 20;
    // The clock those times run on; the steady clock when null.
    Clock* clock = nullptr;

private:
    void handle(const union _XEvent& event);
    void readPrimary(Handler done);
    void readSelection(unsigned long selection, unsigned long target, ClockDeadline deadline,
                       Handler done);
    // The copy keystroke, once the clipboard is saved, and the wait for the application to copy.
    void afterSave(Handler done);
    // Gives the saved clipboard back.
    void restore(std::function<void()> then);
    void answerLater(Handler done, std::optional<QString> text = std::nullopt);

    X11Connection* m_connection;
    int m_listener = 0;
    unsigned long m_primary = 0;
    unsigned long m_clipboard = 0;
    unsigned long m_utf8 = 0;
    bool m_primaryTakenSinceMouseDown = false;
    int m_clipboardChanges = 0;
    bool m_copying = false;
    // The user's clipboard while a copy runs.
    std::unique_ptr<QMimeData> m_saved;
    // Called when an application takes the clipboard while a copy waits for it.
    std::function<void()> m_onClipboardTaken;
    std::unique_ptr<QWindow> m_timeWindow;
    std::unique_ptr<QAbstractNativeEventFilter> m_timeWatch;
};
