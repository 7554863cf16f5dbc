#pragma once

#include "platform/x11/AtSpiBus.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The focused element's selected text through AT-SPI, the desktop's accessibility bus, for the
// applications that expose themselves there (GTK applications, Qt applications with accessibility
// on, browsers with it enabled). It follows focus events to know the focused element, and looks
// for it in the application's tree (bounded) when it has seen none. Everything is optional: without
// an accessibility bus, or for an application that is not on it, it answers nothing. One reading
// has one deadline for all its calls, and never blocks the event loop.
class AtSpiTextReader : public QObject {
    Q_OBJECT
public:
    // Connects to the accessibility bus in the background.
    explicit AtSpiTextReader(QObject* parent = nullptr);

    // Whether the accessibility bus was reached.
    bool isAvailable() const { return m_atspi.isConnected(); }

    using Handler = std::function<void(std::optional<QString>)>;
    // Reads the selected text of the focused element of the application with process id `pid` and
    // hands it to `done` from the event loop: absent when there is none, when it is larger than
    // maxTextBytes (a larger selection is not even asked for) or the reading ran out of time; never
    // empty. `done` is not called once the reader is gone. Where nobody can be asked (no bus, or
    // an application known to be off it), `done` is told nothing at once, from within the call.
    void readSelectedText(qint64 pid, Handler done);

    // How long one reading may take, and how many elements the search for the focused element
    // looks at, at most.
    int timeoutMs = 80;
    int searchLimit = 400;
    // The largest selected text taken, in UTF-8 bytes, as for the X selection.
    qint64 maxTextBytes = qint64(16) << 20;

private:
    using Element = AtSpiBus::Element;
    AsyncTask<std::optional<QString>> selectedText(qint64 pid, QDeadlineTimer deadline);
    AsyncTask<std::optional<QString>> selectionOf(Element element, QDeadlineTimer deadline);

    AtSpiBus m_atspi{QStringLiteral("tovix-accessibility")};
};
