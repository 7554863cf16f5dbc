#pragma once

#include "platform/AsyncTask.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDBusArgument;
class QDBusConnection;
class QDBusPendingCallWatcher;

// One connection to the desktop's accessibility bus (AT-SPI) and the calls its readers make:
// elements' roles, states, names, parents and children, the bus name of an application by its
// process id, and the element that last announced gaining the focus. Every call is asynchronous and
// bounded by the deadline of the operation it belongs to, so an application that never answers
// costs that operation its time and never blocks the event loop. Without a session bus, or when the
// accessibility bus cannot be reached, it stays unconnected and every call answers with an error.
// Main thread only.
class AtSpiBus : public QObject {
    Q_OBJECT
public:
    // An element as the bus names it: the application's bus name and the object path.
    struct Element {
        QString service;
        QString path;
        bool operator==(const Element&) const = default;
    };

    // One call on its way; co_await gives its reply (an error reply when none came in time).
    class Reply {
    public:
        explicit Reply(QDBusPendingCall call) : m_call(std::move(call)) {}
        Reply(Reply&& other) noexcept
            : m_call(other.m_call), m_watcher(std::exchange(other.m_watcher, nullptr)) {}
        Reply& operator=(Reply&&) = delete;
        Reply(const Reply&) = delete;
        Reply& operator=(const Reply&) = delete;
        ~Reply();

        // What co_await works with: it refers to the reply, which stays where it is.
        struct Awaiter {
            Reply* reply;
            bool await_ready() const { return reply->m_call.isFinished(); }
            void await_suspend(std::coroutine_handle<> waiting) { reply->suspend(waiting); }
            QDBusMessage await_resume() const { return reply->m_call.reply(); }
        };
        Awaiter operator co_await() & { return Awaiter{this}; }
        Awaiter operator co_await() && { return Awaiter{this}; }

    private:
        void suspend(std::coroutine_handle<> waiting);

        QDBusPendingCall m_call;
        QDBusPendingCallWatcher* m_watcher = nullptr;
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

    // Connects on the first call (and only tries once); whether the bus is reachable. A second
    // operation that asks while the first attempt is still under way is told false.
    AsyncTask<bool> ensureConnected();
    bool isConnected() const { return m_bus != nullptr; }

    // How long asking the session bus for the accessibility bus may take, and one call at most.
    int connectTimeoutMs = 1000;
    int callTimeoutMs = 250;

    Reply call(const Element& element, const QString& interface, const QString& method,
               const QList<QVariant>& arguments, QDeadlineTimer deadline);
    Reply property(const Element& element, const QString& interface, const QString& name,
                   QDeadlineTimer deadline);
    Reply askRole(const Element& element, QDeadlineTimer deadline);
    Reply askStates(const Element& element, QDeadlineTimer deadline);
    Reply askName(const Element& element, QDeadlineTimer deadline);
    Reply askParent(const Element& element, QDeadlineTimer deadline);
    Reply askChildren(const Element& element, QDeadlineTimer deadline);

    // What those replies say; nothing (or zero) for an error reply.
    static std::optional<QVariant> propertyIn(const QDBusMessage& reply);
    static std::optional<uint> roleIn(const QDBusMessage& reply);
    static quint64 statesIn(const QDBusMessage& reply);
    static QString nameIn(const QDBusMessage& reply);
    static std::optional<Element> parentIn(const QDBusMessage& reply);
    static QList<Element> childrenIn(const QDBusMessage& reply);
    // The first element reference (a bus name and an object path) of a reply.
    static std::optional<Element> referenceIn(const QDBusMessage& reply);

    AsyncTask<std::optional<uint>> role(Element element, QDeadlineTimer deadline);
    AsyncTask<quint64> states(Element element, QDeadlineTimer deadline);
    AsyncTask<QString> name(Element element, QDeadlineTimer deadline);
    AsyncTask<std::optional<Element>> parentOf(Element element, QDeadlineTimer deadline);
    AsyncTask<QList<Element>> children(Element element, QDeadlineTimer deadline);

    // The focused element of `service`, searched breadth first from its root into showing
    // elements, at most `limit` of them; the elements of one level are asked at once. When
    // `skipsInsides` is set, the insides of elements whose role it names are not entered.
    AsyncTask<std::optional<Element>> findFocused(QString service, QDeadlineTimer deadline,
                                                  int limit,
                                                  std::function<bool(uint role)> skipsInsides = {});

    // The bus name of the application with process id `pid` (remembered, checked on every use).
    // An application found not to be on the bus is taken to stay off it for notOnBusMemoryMs, or
    // until the registry announces a new application, without asking again.
    AsyncTask<std::optional<QString>> serviceOf(qint64 pid, QDeadlineTimer deadline);
    int notOnBusMemoryMs = 30000;
    // Whether serviceOf(pid) is known to find nothing without asking anyone: the bus could not be
    // reached, or the application was found off it and is still taken to stay off.
    bool isKnownAbsent(qint64 pid) const;
    // How often serviceOf() has asked the registry for its applications.
    int registryLookups() const { return m_registryLookups; }
    // The element that last announced gaining the focus in `service`, if any.
    std::optional<Element> lastFocused(const QString& service) const;
    void rememberFocused(const Element& element) { m_focused[element.service] = element.path; }
    void forgetFocused(const QString& service) { m_focused.erase(service); }

    // Reads one element reference (a bus name and an object path) from a D-Bus structure.
    static Element readReference(const QDBusArgument& argument);

private slots:
    void onStateChanged(const QDBusMessage& message);
    void onApplicationsChanged(const QDBusMessage& message);

private:
    Reply ownerPid(const QString& service, QDeadlineTimer deadline);
    // Whether `reply` is an error that tells nothing of the question (no answer came in time).
    static bool unanswered(const QDBusMessage& reply);
    void rememberNotOnBus(qint64 pid);

    enum class Connection { untried, connecting, done };
    QString m_connectionName;
    Connection m_connection = Connection::untried;
    std::unique_ptr<QDBusConnection> m_bus;
    std::map<qint64, QString> m_services;
    // Applications found not to be on the bus, until when that is believed.
    std::map<qint64, QDeadlineTimer> m_notOnBus;
    // Applications the registry announced as joining, so far.
    int m_applicationsAdded = 0;
    int m_registryLookups = 0;
    std::map<QString, QString> m_focused;
};
