#include "models/QuickDetectAddress.h"

#include "models/SharedSettings.h"
#include "platform/Log.h"

#include <QCryptographicHash>

namespace {

QString fingerprint(const QString& address) {
    return QString::fromLatin1(
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

QuickDetectAddress& QuickDetectAddress::shared() {
    static QuickDetectAddress instance;
    return instance;
}

void QuickDetectAddress::store(const QString& address) {
    m_served.insert(address);
    browserDetectedCdpUrlHashSetting = fingerprint(address);
    browserCdpUrlSetting = address;
}

bool QuickDetectAddress::relayEnded(const QString& address) {
    m_served.remove(address);
    if (browserCdpUrlSetting.value() != address || !storedIsDetected())
        return false;
    clear();
    Log::line(QStringLiteral("🌐 The detected browser's DevTools address ended with its relay"));
    return true;
}

QString QuickDetectAddress::cdpUrlForServer() {
    return clearUnserved() ? QString() : browserCdpUrlSetting.value();
}

void QuickDetectAddress::forgetEarlierRuns() {
    clearUnserved();
}

bool QuickDetectAddress::clearUnserved() {
    const QString stored = browserCdpUrlSetting.value();
    if (stored.isEmpty() || m_served.contains(stored) || !storedIsDetected())
        return false;
    clear();
    Log::line(QStringLiteral("🌐 A detected browser's DevTools address that no relay serves was "
                             "cleared"));
    return true;
}

bool QuickDetectAddress::storedIsDetected() {
    const QString detected = browserDetectedCdpUrlHashSetting.value();
    return !detected.isEmpty() && detected == fingerprint(browserCdpUrlSetting.value());
}

void QuickDetectAddress::clear() {
    browserCdpUrlSetting = QString();
    browserDetectedCdpUrlHashSetting = QString();
}
