#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QDBusConnection;
class QDBusMessage;

// The focused element's selected text through AT-SPI, the desktop's accessibility bus, for the
// applications that expose themselves there (GTK applications, Qt applications with accessibility
// on, browsers with it enabled). It follows focus events to know the focused element, and looks
// for it in the application's tree (bounded) when it has seen none. Everything is optional: without
// an accessibility bus, or for an application that is not on it, it answers nothing.
class AtSpiTextReader : public QObject {
    Q_OBJECT
public:
    explicit AtSpiTextReader(QObject* parent = nullptr);
    ~AtSpiTextReader() override;

    // Whether the accessibility bus was reached.
    bool isAvailable() const { return m_bus != nullptr; }

    // The selected text of the focused element of the application with process id `pid`; absent
    // when there is none, never empty.
    std::optional<QString> selectedText(qint64 pid);

    // How long one accessibility call may take.
    int callTimeoutMs = 250;
    // How many elements the search for the focused element looks at, at most.
    int searchLimit = 400;

private slots:
    void onStateChanged(const QDBusMessage& message);

private:
    struct Element {
        QString service;
        QString path;
    };
    std::optional<QString> busNameOf(qint64 pid);
    bool isFocused(const Element& element);
    std::optional<Element> findFocused(const QString& service);
    std::optional<QString> selectionOf(const Element& element);

    std::unique_ptr<QDBusConnection> m_bus;
    // The last element that reported gaining the focus, per bus name.
    std::map<QString, QString> m_focused;
};
