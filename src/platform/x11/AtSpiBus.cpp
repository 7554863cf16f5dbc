#include "platform/x11/AtSpiBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
} // namespace

const QString AtSpiBus::accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString AtSpiBus::rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

AtSpiBus::AtSpiBus(QString connectionName, QObject* parent)
    : QObject(parent), m_connectionName(std::move(connectionName)) {}

AtSpiBus::~AtSpiBus() {
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_bus->name());
}

bool AtSpiBus::ensureConnected() {
    if (m_tried)
        return m_bus != nullptr;
    m_tried = true;
    // Without a session bus address there is no desktop session to ask (and no bus should be
    // started for us).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = session.call(ask, QDBus::Block, callTimeoutMs * 4);
    if (!address.isValid() || address.value().isEmpty())
        return false;
    auto bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address.value(), m_connectionName));
    if (!bus->isConnected()) {
        QDBusConnection::disconnectFromBus(bus->name());
        return false;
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
    return true;
}

void AtSpiBus::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].toString() != QLatin1String("focused") ||
        arguments[1].toInt() != 1)
        return;
    m_focused[message.service()] = message.path();
}

std::optional<AtSpiBus::Element> AtSpiBus::lastFocused(const QString& service) const {
    const auto known = m_focused.find(service);
    if (known == m_focused.end())
        return std::nullopt;
    return Element{service, known->second};
}

QDBusMessage AtSpiBus::call(const Element& element, const QString& interface, const QString& method,
                            const QList<QVariant>& arguments) {
    if (!m_bus)
        return {};
    QDBusMessage message =
        QDBusMessage::createMethodCall(element.service, element.path, interface, method);
    message.setArguments(arguments);
    return m_bus->call(message, QDBus::Block, callTimeoutMs);
}

std::optional<QVariant> AtSpiBus::property(const Element& element, const QString& interface,
                                           const QString& name) {
    const QDBusMessage reply = call(element, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<uint> AtSpiBus::role(const Element& element) {
    const QDBusReply<uint> reply = call(element, accessibleInterface, QStringLiteral("GetRole"));
    if (!reply.isValid())
        return std::nullopt;
    return reply.value();
}

quint64 AtSpiBus::states(const Element& element) {
    const QDBusReply<QList<uint>> reply =
        call(element, accessibleInterface, QStringLiteral("GetState"));
    if (!reply.isValid() || reply.value().isEmpty())
        return 0;
    quint64 bits = reply.value().constFirst();
    if (reply.value().size() > 1)
        bits |= quint64(reply.value().at(1)) << 32;
    return bits;
}

QString AtSpiBus::name(const Element& element) {
    return property(element, accessibleInterface, QStringLiteral("Name"))
        .value_or(QVariant())
        .toString();
}

AtSpiBus::Element AtSpiBus::readReference(const QDBusArgument& argument) {
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return Element{service, path.path()};
}

std::optional<AtSpiBus::Element> AtSpiBus::parentOf(const Element& element) {
    const std::optional<QVariant> parent =
        property(element, accessibleInterface, QStringLiteral("Parent"));
    if (!parent || !parent->canConvert<QDBusArgument>())
        return std::nullopt;
    const Element reference = readReference(parent->value<QDBusArgument>());
    if (reference.path.isEmpty() || reference.path == QLatin1String("/org/a11y/atspi/null"))
        return std::nullopt;
    return reference;
}

QList<AtSpiBus::Element> AtSpiBus::children(const Element& element) {
    const QDBusMessage reply = call(element, accessibleInterface, QStringLiteral("GetChildren"));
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

std::optional<QString> AtSpiBus::serviceOf(qint64 pid) {
    if (!m_bus || pid <= 0)
        return std::nullopt;
    const auto ownerIs = [this, pid](const QString& service) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        ask << service;
        const QDBusReply<uint> owner = m_bus->call(ask, QDBus::Block, callTimeoutMs);
        return owner.isValid() && static_cast<qint64>(owner.value()) == pid;
    };
    if (const auto known = m_services.find(pid); known != m_services.end()) {
        if (ownerIs(known->second))
            return known->second;
        m_services.erase(known);
    }
    for (const Element& application : children(Element{registryService, rootPath})) {
        if (ownerIs(application.service)) {
            m_services[pid] = application.service;
            return application.service;
        }
    }
    return std::nullopt;
}
