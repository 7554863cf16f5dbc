#include "settings/integrations/LocalRuntimeProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

LocalRuntimeProbe::LocalRuntimeProbe(QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

QString LocalRuntimeProbe::cleanedAddress(const QString& typed) {
    return typed.trimmed();
}

QString LocalRuntimeProbe::defaultAddress(AIProvider provider) {
    switch (provider.value()) {
    case AIProvider::ollama:
        return QStringLiteral("http://localhost:11434");
    case AIProvider::lmstudio:
        return QStringLiteral("http://localhost:1234/v1");
    default:
        return QString();
    }
}

std::variant<QUrl, QString> LocalRuntimeProbe::requestUrl(AIProvider provider,
                                                          const QString& typed) {
    if (!provider.isLocal())
        return QStringLiteral("Unsupported provider");
    QString address = cleanedAddress(typed);
    if (address.isEmpty())
        address = defaultAddress(provider);
    while (address.startsWith(QLatin1Char('/')))
        address.remove(0, 1);
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    if (provider == AIProvider::lmstudio) {
        if (!address.endsWith(QLatin1String("/v1")))
            address += QStringLiteral("/v1");
        address += QStringLiteral("/models");
    } else {
        address += QStringLiteral("/api/tags");
    }
    const QUrl url(address, QUrl::StrictMode);
    // Only web addresses are asked: a typed file: or other address is not read.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("Invalid URL");
    return url;
}

QStringList LocalRuntimeProbe::parseModelNames(const QByteArray& body, AIProvider provider) {
    QString listMember;
    QString nameMember;
    if (provider == AIProvider::ollama) {
        listMember = QStringLiteral("models");
        nameMember = QStringLiteral("name");
    } else if (provider == AIProvider::lmstudio) {
        listMember = QStringLiteral("data");
        nameMember = QStringLiteral("id");
    } else {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return {};
    const QJsonValue list = document.object().value(listMember);
    if (!list.isArray())
        return {};
    QStringList names;
    for (const QJsonValue& element : list.toArray()) {
        if (!element.isObject())
            return {};
        const QJsonValue name = element.toObject().value(nameMember);
        if (name.isString())
            names.append(name.toString());
    }
    return names;
}

void LocalRuntimeProbe::test(AIProvider provider, const QString& typed,
                             std::function<void(ConnectionTestResult)> done) {
    const std::variant<QUrl, QString> address = requestUrl(provider, typed);
    if (const QString* error = std::get_if<QString>(&address)) {
        done(ConnectionTestResult::error(*error));
        return;
    }
    QNetworkRequest request(std::get<QUrl>(address));
    QNetworkReply* reply = m_network->get(request);
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(m_timeoutMs);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (reply->bytesAvailable() > maxAnswerBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, provider, timedOut, tooLarge, done = std::move(done)] {
                reply->deleteLater();
                done(outcome(provider, reply, *timedOut, *tooLarge));
            });
}

ConnectionTestResult LocalRuntimeProbe::outcome(AIProvider provider, QNetworkReply* reply,
                                                bool timedOut, bool tooLarge) const {
    if (timedOut)
        return ConnectionTestResult::error(QStringLiteral("Connection timed out"));
    if (tooLarge)
        return ConnectionTestResult::error(QStringLiteral("Invalid response"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code == 200) {
            const QStringList names = parseModelNames(reply->readAll(), provider);
            if (names.isEmpty())
                return ConnectionTestResult::error(QStringLiteral("Connected but no models found"));
            return ConnectionTestResult::success(names);
        }
        return ConnectionTestResult::error(QStringLiteral("HTTP ") + QString::number(code));
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        return ConnectionTestResult::error(QStringLiteral("Invalid response"));
    case QNetworkReply::ConnectionRefusedError:
        return ConnectionTestResult::error(QStringLiteral("Cannot connect - is ") +
                                           provider.rawValue() + QStringLiteral(" running?"));
    case QNetworkReply::TimeoutError:
        return ConnectionTestResult::error(QStringLiteral("Connection timed out"));
    default:
        return ConnectionTestResult::error(reply->errorString());
    }
}
