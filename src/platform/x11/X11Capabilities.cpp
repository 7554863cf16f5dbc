#include "platform/x11/X11Capabilities.h"

#include "platform/x11/X11Connection.h"

namespace X11Capabilities {
Result probe(X11Connection* connection) {
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        session.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
        return {false, QStringLiteral("desktop capture needs an X11 session; this is a Wayland "
                                      "session")};
    if (!connection && qEnvironmentVariableIsEmpty("DISPLAY"))
        return {false, QStringLiteral("desktop capture needs an X11 display; DISPLAY is not set")};
    X11Connection& x = connection ? *connection : X11Connection::shared();
    if (!x.isOpen())
        return {false,
                QStringLiteral("desktop capture cannot reach the X display: ") + x.lastError()};
    if (!x.hasXInput2())
        return {false, QStringLiteral("the X server lacks XInput 2.2")};
    if (!x.hasXTest())
        return {false, QStringLiteral("the X server lacks the XTest extension")};
    return {true, {}};
}
} // namespace X11Capabilities
