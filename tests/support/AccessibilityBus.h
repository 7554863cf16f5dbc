#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QString>

#include <csignal>
#include <unistd.h>
#include <vector>

#include "support/Patience.h"

// A private accessibility bus for tests that read other processes through AT-SPI.
namespace AccessibilityBus {

// The accessibility bus hangs off a session bus: re-runs the test inside a private one when the
// environment has none. Call first thing in main(); returns only when a session bus is set.
inline void ensurePrivateSessionBus(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    ::execvp(command[0], command.data());
}

inline bool isUp() {
    QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus");
    const QDBusReply<QString> address = bus.call("GetAddress");
    return address.isValid() && !address.value().isEmpty();
}

// Starts the bus launcher; wait for isUp() afterwards, for up to Patience::processMs.
inline bool startLauncher(QProcess& launcher) {
    launcher.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
    return launcher.waitForStarted(Patience::processMs);
}

// A connection of this process to the accessibility bus (named `name`), for an application of the
// test's own; not connected when the bus is not up.
inline QDBusConnection connectApplication(const QString& name) {
    QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus");
    const QDBusReply<QString> address = bus.call("GetAddress");
    if (!address.isValid())
        return QDBusConnection(QString());
    return QDBusConnection::connectToBus(address.value(), name);
}

// Announces the application on `connection`, whose root element is at the usual path, to the
// registry, so that readers find it among the registry's children. Returns the error, empty when
// it worked.
inline QString embed(const QDBusConnection& connection) {
    QDBusMessage embed =
        QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                       "org.a11y.atspi.Socket", "Embed");
    QDBusArgument reference;
    reference.beginStructure();
    reference << connection.baseService() << QDBusObjectPath("/org/a11y/atspi/accessible/root");
    reference.endStructure();
    embed << QVariant::fromValue(reference);
    // The registry may still be starting.
    const QDBusMessage embedded = connection.call(embed, QDBus::Block, Patience::processMs);
    if (embedded.type() == QDBusMessage::ReplyMessage)
        return {};
    return embedded.errorMessage().isEmpty() ? QStringLiteral("no reply") : embedded.errorMessage();
}

// Stops the launcher and the bus daemon it leaves running.
inline void stopLauncher(QProcess& launcher) {
    QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus");
    const QDBusReply<QString> address = bus.call("GetAddress");
    if (address.isValid()) {
        QDBusConnection a11y = QDBusConnection::connectToBus(address.value(), "a11y-cleanup");
        QDBusInterface daemon("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", a11y);
        const QDBusReply<uint> pid =
            daemon.call("GetConnectionUnixProcessID", QStringLiteral("org.freedesktop.DBus"));
        QDBusConnection::disconnectFromBus("a11y-cleanup");
        if (pid.isValid() && pid.value() > 1)
            ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
    }
    launcher.terminate();
    launcher.waitForFinished(5000);
}

} // namespace AccessibilityBus
