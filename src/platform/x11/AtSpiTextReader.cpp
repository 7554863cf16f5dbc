#include "platform/x11/AtSpiTextReader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <deque>

namespace {
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
constexpr int focusedState = 12;
constexpr int showingState = 25;

// One element reference as AT-SPI passes it: the application's bus name and the object path.
struct Reference {
    QString service;
    QDBusObjectPath path;
};

const QDBusArgument& operator>>(const QDBusArgument& argument, Reference& reference) {
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Reference& reference) {
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}
} // namespace

Q_DECLARE_METATYPE(Reference)

AtSpiTextReader::AtSpiTextReader(QObject* parent) : QObject(parent) {
    qDBusRegisterMetaType<Reference>();
    qDBusRegisterMetaType<QList<Reference>>();
    // Without a session bus address there is no desktop session to ask (and no bus should be
    // started for us).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = session.call(call, QDBus::Block, callTimeoutMs * 4);
    if (!address.isValid() || address.value().isEmpty())
        return;
    auto bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address.value(), QStringLiteral("tovix-accessibility")));
    if (!bus->isConnected())
        return;
    m_bus = std::move(bus);
    // Applications announce focus changes only while someone listens for them.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        registryService, QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("object:state-changed:focused");
    m_bus->call(registration, QDBus::NoBlock);
    m_bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                   QStringLiteral("StateChanged"), this, SLOT(onStateChanged(QDBusMessage)));
}

AtSpiTextReader::~AtSpiTextReader() {
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_bus->name());
}

void AtSpiTextReader::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].toString() != QLatin1String("focused") ||
        arguments[1].toInt() != 1)
        return;
    m_focused[message.service()] = message.path();
}

std::optional<QString> AtSpiTextReader::busNameOf(qint64 pid) {
    QDBusMessage children = QDBusMessage::createMethodCall(
        registryService, rootPath, accessibleInterface, QStringLiteral("GetChildren"));
    const QDBusMessage reply = m_bus->call(children, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const auto applications =
        qdbus_cast<QList<Reference>>(reply.arguments().constFirst().value<QDBusArgument>());
    for (const Reference& application : applications) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        ask << application.service;
        const QDBusReply<uint> owner = m_bus->call(ask, QDBus::Block, callTimeoutMs);
        if (owner.isValid() && static_cast<qint64>(owner.value()) == pid)
            return application.service;
    }
    return std::nullopt;
}

bool AtSpiTextReader::isFocused(const Element& element) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        element.service, element.path, accessibleInterface, QStringLiteral("GetState"));
    const QDBusReply<QList<uint>> state = m_bus->call(call, QDBus::Block, callTimeoutMs);
    if (!state.isValid() || state.value().isEmpty())
        return false;
    return state.value().constFirst() & (1u << focusedState);
}

std::optional<AtSpiTextReader::Element> AtSpiTextReader::findFocused(const QString& service) {
    // Breadth first from the application's root, into showing elements only.
    std::deque<QString> queue{rootPath};
    int visited = 0;
    while (!queue.empty() && visited++ < searchLimit) {
        const QString path = queue.front();
        queue.pop_front();
        QDBusMessage stateCall = QDBusMessage::createMethodCall(service, path, accessibleInterface,
                                                                QStringLiteral("GetState"));
        const QDBusReply<QList<uint>> state = m_bus->call(stateCall, QDBus::Block, callTimeoutMs);
        const uint bits = state.isValid() && !state.value().isEmpty() ? state.value().first() : 0;
        if (bits & (1u << focusedState))
            return Element{service, path};
        if (path != rootPath && !(bits & (1u << showingState)))
            continue;
        QDBusMessage childrenCall = QDBusMessage::createMethodCall(
            service, path, accessibleInterface, QStringLiteral("GetChildren"));
        const QDBusMessage reply = m_bus->call(childrenCall, QDBus::Block, callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const auto children =
            qdbus_cast<QList<Reference>>(reply.arguments().constFirst().value<QDBusArgument>());
        for (const Reference& child : children)
            queue.push_back(child.path.path());
    }
    return std::nullopt;
}

std::optional<QString> AtSpiTextReader::selectionOf(const Element& element) {
    QDBusMessage count = QDBusMessage::createMethodCall(
        element.service, element.path, textInterface, QStringLiteral("GetNSelections"));
    const QDBusReply<int> selections = m_bus->call(count, QDBus::Block, callTimeoutMs);
    if (!selections.isValid() || selections.value() < 1)
        return std::nullopt;
    QDBusMessage range = QDBusMessage::createMethodCall(
        element.service, element.path, textInterface, QStringLiteral("GetSelection"));
    range << 0;
    const QDBusMessage bounds = m_bus->call(range, QDBus::Block, callTimeoutMs);
    if (bounds.type() != QDBusMessage::ReplyMessage || bounds.arguments().size() < 2)
        return std::nullopt;
    const int start = bounds.arguments()[0].toInt();
    const int end = bounds.arguments()[1].toInt();
    if (end <= start)
        return std::nullopt;
    QDBusMessage textCall = QDBusMessage::createMethodCall(
        element.service, element.path, textInterface, QStringLiteral("GetText"));
    textCall << start << end;
    const QDBusReply<QString> text = m_bus->call(textCall, QDBus::Block, callTimeoutMs);
    if (!text.isValid() || text.value().isEmpty())
        return std::nullopt;
    return text.value();
}

std::optional<QString> AtSpiTextReader::selectedText(qint64 pid) {
    if (!m_bus || pid <= 0)
        return std::nullopt;
    const std::optional<QString> service = busNameOf(pid);
    if (!service)
        return std::nullopt;
    std::optional<Element> focused;
    if (const auto known = m_focused.find(*service); known != m_focused.end()) {
        const Element element{*service, known->second};
        if (isFocused(element))
            focused = element;
    }
    if (!focused)
        focused = findFocused(*service);
    if (!focused)
        return std::nullopt;
    return selectionOf(*focused);
}
