#include "platform/x11/AtSpiBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>

#include <algorithm>
#include <vector>

namespace {
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");

QDBusPendingCall timedOut() {
    return QDBusPendingCall::fromError(
        QDBusError(QDBusError::Timeout, QStringLiteral("the operation ran out of time")));
}
} // namespace

const QString AtSpiBus::accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString AtSpiBus::rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

AtSpiBus::Reply::~Reply() {
    // The watcher may be the sender that is resuming us: it goes from the event loop.
    if (m_watcher) {
        m_watcher->disconnect();
        m_watcher->deleteLater();
    }
}

void AtSpiBus::Reply::suspend(std::coroutine_handle<> waiting) {
    m_watcher = new QDBusPendingCallWatcher(m_call);
    QObject::connect(m_watcher, &QDBusPendingCallWatcher::finished, m_watcher,
                     [waiting] { waiting.resume(); });
}

AtSpiBus::AtSpiBus(QString connectionName, QObject* parent)
    : QObject(parent), m_connectionName(std::move(connectionName)) {}

AtSpiBus::~AtSpiBus() {
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_bus->name());
}

AsyncTask<bool> AtSpiBus::ensureConnected() {
    if (m_connection != Connection::untried)
        co_return m_bus != nullptr;
    m_connection = Connection::connecting;
    // Without a session bus address there is no desktop session to ask (and no bus should be
    // started for us).
    QDBusConnection session = QDBusConnection::sessionBus();
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !session.isConnected()) {
        m_connection = Connection::done;
        co_return false;
    }
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = co_await Reply(session.asyncCall(ask, connectTimeoutMs));
    m_connection = Connection::done;
    const QDBusReply<QString> address(reply);
    if (!address.isValid() || address.value().isEmpty())
        co_return false;
    auto bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address.value(), m_connectionName));
    if (!bus->isConnected()) {
        QDBusConnection::disconnectFromBus(bus->name());
        co_return false;
    }
    m_bus = std::move(bus);
    // Applications announce focus changes only while someone listens for them.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        registryService, QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("object:state-changed:focused");
    m_bus->call(registration, QDBus::NoBlock);
    m_bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                   QStringLiteral("StateChanged"), this, SLOT(onStateChanged(QDBusMessage)));
    // The registry announces every application that joins the bus.
    m_bus->connect(registryService, rootPath, QStringLiteral("org.a11y.atspi.Event.Object"),
                   QStringLiteral("ChildrenChanged"), this,
                   SLOT(onApplicationsChanged(QDBusMessage)));
    co_return true;
}

void AtSpiBus::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].toString() != QLatin1String("focused") ||
        arguments[1].toInt() != 1)
        return;
    m_focused[message.service()] = message.path();
}

void AtSpiBus::onApplicationsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // Any of the applications found missing may be the one that joined.
    if (!arguments.isEmpty() && arguments[0].toString().startsWith(QLatin1String("add"))) {
        m_notOnBus.clear();
        ++m_applicationsAdded;
    }
}

std::optional<AtSpiBus::Element> AtSpiBus::lastFocused(const QString& service) const {
    const auto known = m_focused.find(service);
    if (known == m_focused.end())
        return std::nullopt;
    return Element{service, known->second};
}

AtSpiBus::Reply AtSpiBus::call(const Element& element, const QString& interface,
                               const QString& method, const QList<QVariant>& arguments,
                               QDeadlineTimer deadline) {
    const qint64 left = deadline.remainingTime();
    if (!m_bus || left == 0)
        return Reply(timedOut());
    QDBusMessage message =
        QDBusMessage::createMethodCall(element.service, element.path, interface, method);
    message.setArguments(arguments);
    const int timeout = left < 0 ? callTimeoutMs : int(std::min<qint64>(left, callTimeoutMs));
    return Reply(m_bus->asyncCall(message, timeout));
}

AtSpiBus::Reply AtSpiBus::property(const Element& element, const QString& interface,
                                   const QString& name, QDeadlineTimer deadline) {
    return call(element, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {interface, name}, deadline);
}

AtSpiBus::Reply AtSpiBus::askRole(const Element& element, QDeadlineTimer deadline) {
    return call(element, accessibleInterface, QStringLiteral("GetRole"), {}, deadline);
}

AtSpiBus::Reply AtSpiBus::askStates(const Element& element, QDeadlineTimer deadline) {
    return call(element, accessibleInterface, QStringLiteral("GetState"), {}, deadline);
}

AtSpiBus::Reply AtSpiBus::askName(const Element& element, QDeadlineTimer deadline) {
    return property(element, accessibleInterface, QStringLiteral("Name"), deadline);
}

AtSpiBus::Reply AtSpiBus::askParent(const Element& element, QDeadlineTimer deadline) {
    return property(element, accessibleInterface, QStringLiteral("Parent"), deadline);
}

AtSpiBus::Reply AtSpiBus::askChildren(const Element& element, QDeadlineTimer deadline) {
    return call(element, accessibleInterface, QStringLiteral("GetChildren"), {}, deadline);
}

std::optional<QVariant> AtSpiBus::propertyIn(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<uint> AtSpiBus::roleIn(const QDBusMessage& reply) {
    const QDBusReply<uint> role(reply);
    if (!role.isValid())
        return std::nullopt;
    return role.value();
}

quint64 AtSpiBus::statesIn(const QDBusMessage& reply) {
    const QDBusReply<QList<uint>> states(reply);
    if (!states.isValid() || states.value().isEmpty())
        return 0;
    quint64 bits = states.value().constFirst();
    if (states.value().size() > 1)
        bits |= quint64(states.value().at(1)) << 32;
    return bits;
}

QString AtSpiBus::nameIn(const QDBusMessage& reply) {
    return propertyIn(reply).value_or(QVariant()).toString();
}

AtSpiBus::Element AtSpiBus::readReference(const QDBusArgument& argument) {
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return Element{service, path.path()};
}

std::optional<AtSpiBus::Element> AtSpiBus::parentIn(const QDBusMessage& reply) {
    const std::optional<QVariant> parent = propertyIn(reply);
    if (!parent || !parent->canConvert<QDBusArgument>())
        return std::nullopt;
    const Element reference = readReference(parent->value<QDBusArgument>());
    if (reference.path.isEmpty() || reference.path == QLatin1String("/org/a11y/atspi/null"))
        return std::nullopt;
    return reference;
}

QList<AtSpiBus::Element> AtSpiBus::childrenIn(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QList<Element> result;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd())
        result.append(readReference(list));
    list.endArray();
    return result;
}

std::optional<AtSpiBus::Element> AtSpiBus::referenceIn(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return readReference(reply.arguments().constFirst().value<QDBusArgument>());
}

AsyncTask<std::optional<uint>> AtSpiBus::role(Element element, QDeadlineTimer deadline) {
    const QDBusMessage reply = co_await askRole(element, deadline);
    co_return roleIn(reply);
}

AsyncTask<quint64> AtSpiBus::states(Element element, QDeadlineTimer deadline) {
    const QDBusMessage reply = co_await askStates(element, deadline);
    co_return statesIn(reply);
}

AsyncTask<QString> AtSpiBus::name(Element element, QDeadlineTimer deadline) {
    const QDBusMessage reply = co_await askName(element, deadline);
    co_return nameIn(reply);
}

AsyncTask<std::optional<AtSpiBus::Element>> AtSpiBus::parentOf(Element element,
                                                               QDeadlineTimer deadline) {
    const QDBusMessage reply = co_await askParent(element, deadline);
    co_return parentIn(reply);
}

AsyncTask<QList<AtSpiBus::Element>> AtSpiBus::children(Element element, QDeadlineTimer deadline) {
    const QDBusMessage reply = co_await askChildren(element, deadline);
    co_return childrenIn(reply);
}

AsyncTask<std::optional<AtSpiBus::Element>>
AtSpiBus::findFocused(QString service, QDeadlineTimer deadline, int limit,
                      std::function<bool(uint role)> skipsInsides) {
    QList<Element> level{Element{service, rootPath}};
    int visited = 0;
    while (!level.isEmpty() && visited < limit && !deadline.hasExpired()) {
        if (level.size() > limit - visited)
            level.resize(limit - visited);
        visited += int(level.size());
        std::vector<Reply> states;
        std::vector<Reply> roles;
        for (const Element& element : std::as_const(level)) {
            states.push_back(askStates(element, deadline));
            if (skipsInsides)
                roles.push_back(askRole(element, deadline));
        }
        std::vector<Reply> children;
        for (qsizetype i = 0; i < level.size(); ++i) {
            const QDBusMessage stateReply = co_await states[size_t(i)];
            const quint64 bits = statesIn(stateReply);
            if (has(bits, focusedState))
                co_return level[i];
            if (level[i].path != rootPath && !has(bits, showingState))
                continue;
            if (skipsInsides) {
                const QDBusMessage roleReply = co_await roles[size_t(i)];
                if (level[i].path != rootPath && skipsInsides(roleIn(roleReply).value_or(0)))
                    continue;
            }
            children.push_back(askChildren(level[i], deadline));
        }
        QList<Element> next;
        for (Reply& reply : children) {
            const QDBusMessage message = co_await reply;
            next += childrenIn(message);
        }
        level = std::move(next);
    }
    co_return std::nullopt;
}

AtSpiBus::Reply AtSpiBus::ownerPid(const QString& service, QDeadlineTimer deadline) {
    return call(
        Element{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
        {service}, deadline);
}

AsyncTask<std::optional<QString>> AtSpiBus::serviceOf(qint64 pid, QDeadlineTimer deadline) {
    if (!m_bus || pid <= 0)
        co_return std::nullopt;
    const auto ownedBy = [pid](const QDBusMessage& reply) {
        const QDBusReply<uint> owner(reply);
        return owner.isValid() && static_cast<qint64>(owner.value()) == pid;
    };
    if (const auto known = m_services.find(pid); known != m_services.end()) {
        const QString service = known->second;
        const QDBusMessage owner = co_await ownerPid(service, deadline);
        if (ownedBy(owner))
            co_return service;
        m_services.erase(pid);
    }
    if (isKnownAbsent(pid))
        co_return std::nullopt;
    m_notOnBus.erase(pid);
    ++m_registryLookups;
    const int addedBefore = m_applicationsAdded;
    const Element registry{registryService, rootPath};
    const QDBusMessage listed = co_await askChildren(registry, deadline);
    const QList<Element> applications = childrenIn(listed);
    // Every application is asked at once.
    std::vector<Reply> owners;
    owners.reserve(applications.size());
    for (const Element& application : applications)
        owners.push_back(ownerPid(application.service, deadline));
    // Only a full answer says that the application is not there: one that ran out of time says
    // nothing, and one that an application joining meanwhile may have overtaken says it no more.
    bool complete = listed.type() == QDBusMessage::ReplyMessage;
    for (qsizetype i = 0; i < applications.size(); ++i) {
        const QDBusMessage owner = co_await owners[size_t(i)];
        if (ownedBy(owner)) {
            m_services[pid] = applications[i].service;
            co_return applications[i].service;
        }
        if (unanswered(owner))
            complete = false;
    }
    if (complete && m_applicationsAdded == addedBefore)
        rememberNotOnBus(pid);
    co_return std::nullopt;
}

bool AtSpiBus::isKnownAbsent(qint64 pid) const {
    if (m_connection == Connection::done && !m_bus)
        return true;
    if (pid <= 0 || m_services.count(pid))
        return false;
    const auto absent = m_notOnBus.find(pid);
    return absent != m_notOnBus.end() && !absent->second.hasExpired();
}

bool AtSpiBus::unanswered(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    return error == QDBusError::NoReply || error == QDBusError::Timeout ||
           error == QDBusError::TimedOut || error == QDBusError::Disconnected;
}

void AtSpiBus::rememberNotOnBus(qint64 pid) {
    // Kept only while believed: the list never outgrows the applications of one memory's span.
    std::erase_if(m_notOnBus, [](const auto& entry) { return entry.second.hasExpired(); });
    m_notOnBus[pid] = QDeadlineTimer(notOnBusMemoryMs);
}
