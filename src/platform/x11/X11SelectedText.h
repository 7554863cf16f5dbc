#pragma once

#include "platform/SelectedTextSource.h"

#include <QObject>

#include <functional>
#include <memory>

class QWindow;
class X11Connection;

// Selected text on X11. The focused element's selection is asked of accessibility first (when a
// reader is set); otherwise the PRIMARY selection counts, but only when an application took it
// after the last left mouse-down (XFixes owner-change notices), so an old selection is never
// reported. The copy keystroke is a synthesized Ctrl+C (XTest); the CLIPBOARD is read on our own
// connection, and the user's clipboard is saved beforehand in every format Qt's clipboard names and
// given back afterwards, but only when the keystroke actually replaced it.
class X11SelectedText : public QObject, public SelectedTextSource {
    Q_OBJECT
public:
    // `connection` defaults to X11Connection::shared().
    explicit X11SelectedText(X11Connection* connection = nullptr, QObject* parent = nullptr);
    ~X11SelectedText() override;

    std::optional<QString> selectedText() override;
    std::optional<QString> copySelectedText() override;

    // Reads the focused element's selected text through accessibility; absent when unavailable.
    std::function<std::optional<QString>()> accessibilityReader;

    // How long an application may take to answer a selection request, and to answer the copy.
    int transferTimeoutMs = 500;
    int copyTimeoutMs = 100;

private:
    void handle(const union _XEvent& event);
    std::optional<QString> readSelection(unsigned long selection);
    void refreshQtServerTime();

    X11Connection* m_connection;
    int m_listener = 0;
    unsigned long m_primary = 0;
    unsigned long m_clipboard = 0;
    bool m_primaryTakenSinceMouseDown = false;
    int m_clipboardChanges = 0;
    std::unique_ptr<QWindow> m_timeWindow;
};
