// A second tovix in miniature: hands its addresses to the running instance as the real one does
// when the desktop opens a "tovix://" address. Arguments: <instance name> <address>...
// HANDOFF_TIMEOUT_MS, when set, bounds the wait for the running instance.
// Exit code: 0 handed over (or another instance runs), 3 became the running instance, 4 failed.

#include "platform/linux/SingleInstance.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        return 2;
    }
    const int timeoutMs = qEnvironmentVariableIntValue("HANDOFF_TIMEOUT_MS");
    SingleInstance instance(arguments.at(1));
    const QStringList addresses = SingleInstance::addressesFromArguments(arguments.mid(1));
    switch (timeoutMs > 0 ? instance.start(addresses, timeoutMs) : instance.start(addresses)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Primary:
        return 3;
    case SingleInstance::Role::Failed:
        return 4;
    }
    return 4;
}
