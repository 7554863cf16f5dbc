#pragma once

#include "platform/x11/AtSpiBus.h"

#include <QObject>
#include <QString>

#include <optional>

// The focused element's selected text through AT-SPI, the desktop's accessibility bus, for the
// applications that expose themselves there (GTK applications, Qt applications with accessibility
// on, browsers with it enabled). It follows focus events to know the focused element, and looks
// for it in the application's tree (bounded) when it has seen none. Everything is optional: without
// an accessibility bus, or for an application that is not on it, it answers nothing.
class AtSpiTextReader : public QObject {
    Q_OBJECT
public:
    explicit AtSpiTextReader(QObject* parent = nullptr);

    // Whether the accessibility bus was reached.
    bool isAvailable() const { return m_atspi.isConnected(); }

    // The selected text of the focused element of the application with process id `pid`; absent
    // when there is none, never empty.
    std::optional<QString> selectedText(qint64 pid);

    // How many elements the search for the focused element looks at, at most.
    int searchLimit = 400;

private:
    using Element = AtSpiBus::Element;
    std::optional<Element> findFocused(const QString& service);
    std::optional<QString> selectionOf(const Element& element);

    AtSpiBus m_atspi{QStringLiteral("tovix-accessibility")};
};
