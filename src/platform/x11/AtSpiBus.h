#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

class QDBusArgument;
class QDBusConnection;
class QDBusMessage;

// One connection to the desktop's accessibility bus (AT-SPI) with the blocking calls its readers
// make: elements' roles, states, names, parents and children, the bus name of an application by
// its process id, and the element that last announced gaining the focus. Without a session bus, or
// when the accessibility bus cannot be reached, it stays unconnected and every reader answers
// nothing. Main thread only.
class AtSpiBus : public QObject {
    Q_OBJECT
public:
    // An element as the bus names it: the application's bus name and the object path.
    struct Element {
        QString service;
        QString path;
        bool operator==(const Element&) const = default;
    };

    static const QString accessibleInterface;
    static const QString rootPath;
    // States as numbered on the bus.
    static constexpr int editableState = 7;
    static constexpr int focusedState = 12;
    static constexpr int showingState = 25;
    static constexpr int singleLineState = 26;

    static bool has(quint64 states, int state) { return states & (quint64(1) << state); }

    // `connectionName` names the Qt D-Bus connection; it must be unique per live instance.
    explicit AtSpiBus(QString connectionName, QObject* parent = nullptr);
    ~AtSpiBus() override;

    // Connects on the first call (and only tries once); whether the bus is reachable.
    bool ensureConnected();
    bool isConnected() const { return m_bus != nullptr; }

    // How long one call may take.
    int callTimeoutMs = 250;

    QDBusMessage call(const Element& element, const QString& interface, const QString& method,
                      const QList<QVariant>& arguments = {});
    std::optional<QVariant> property(const Element& element, const QString& interface,
                                     const QString& name);
    std::optional<uint> role(const Element& element);
    quint64 states(const Element& element);
    QString name(const Element& element);
    std::optional<Element> parentOf(const Element& element);
    QList<Element> children(const Element& element);

    // The bus name of the application with process id `pid` (remembered, checked on every use).
    std::optional<QString> serviceOf(qint64 pid);
    // The element that last announced gaining the focus in `service`, if any.
    std::optional<Element> lastFocused(const QString& service) const;
    void rememberFocused(const Element& element) { m_focused[element.service] = element.path; }
    void forgetFocused(const QString& service) { m_focused.erase(service); }

    // Reads one element reference (a bus name and an object path) from a D-Bus structure.
    static Element readReference(const QDBusArgument& argument);

private slots:
    void onStateChanged(const QDBusMessage& message);

private:
    QString m_connectionName;
    bool m_tried = false;
    std::unique_ptr<QDBusConnection> m_bus;
    std::map<qint64, QString> m_services;
    std::map<QString, QString> m_focused;
};
