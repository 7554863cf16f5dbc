#include "app/DevelopmentOverrides.h"

#include "BuildConfig.h"

#include <QDir>
#include <QHostAddress>

namespace {
bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

DevelopmentOverrides DevelopmentOverrides::fromEnvironment() {
    if (!BuildConfig::developmentOverrides)
        return {};
    return parse(QProcessEnvironment::systemEnvironment());
}

DevelopmentOverrides DevelopmentOverrides::parse(const QProcessEnvironment& environment) {
    DevelopmentOverrides overrides;
    const QString url = environment.value(QStringLiteral("TOVIX_DEV_BACKEND_URL"));
    if (!url.isEmpty()) {
        const QUrl address(url, QUrl::StrictMode);
        const bool web =
            address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https");
        if (address.isValid() && web && isLoopbackHost(address.host()))
            overrides.backend =
                BackendConfig{address, environment.value(QStringLiteral("TOVIX_DEV_BACKEND_KEY"))};
        else
            overrides.rejected.append(
                QStringLiteral("TOVIX_DEV_BACKEND_URL is not an http(s) loopback address"));
    }
    const QString dir = environment.value(QStringLiteral("TOVIX_DEV_SERVER_DIR"));
    if (!dir.isEmpty()) {
        if (QDir::isAbsolutePath(dir))
            overrides.serverDir = QDir::cleanPath(dir);
        else
            overrides.rejected.append(QStringLiteral("TOVIX_DEV_SERVER_DIR is not absolute"));
    }
    const QString port = environment.value(QStringLiteral("TOVIX_DEV_SERVER_PORT"));
    if (!port.isEmpty()) {
        bool ok = false;
        const uint value = port.toUInt(&ok);
        if (ok && value >= 1024 && value <= 65535)
            overrides.serverPort = static_cast<quint16>(value);
        else
            overrides.rejected.append(QStringLiteral("TOVIX_DEV_SERVER_PORT is not 1024-65535"));
    }
    return overrides;
}
