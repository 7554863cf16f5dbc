// A stand-in for the hosted backend, for tests: the auth endpoints (e-mail link and OAuth with
// PKCE, code exchange, refresh, logout, user) and the tables "profiles" (select) and "events"
// (insert), all in memory. It listens on 127.0.0.1 on a port the OS chooses and prints that port
// as its first line.
//
// Test-only endpoints under /test/: GET requests (every request received), GET outbox (sign-in
// links "mailed"), GET events (inserted rows), POST profiles (add a row), POST config
// ({"expires_in": seconds} for new sessions), POST fail ({"path", "status", "body", "times"}:
// the next requests to path get that answer).
//
// Arguments: [--key <publishable key>] (default "test-publishable-key"); [--stand-in]: serves as
// the backend of a local trial run (scripts/run): every new user gets a "free" profile row, and
// each e-mail sign-in prints, on standard error, the application's callback address that the mailed
// link would lead to, so that the sign-in can be completed on this machine.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QTextStream>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <optional>

namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

QString randomToken(const char* prefix) {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / int(sizeof(quint32)));
    return QString::fromLatin1(prefix) +
           QString::fromLatin1(
               bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Reads a query string the way the real servers do: "&" separates, "+" is a space, then
// percent-decoding.
QList<QPair<QString, QString>> parseQuery(const QByteArray& raw) {
    QList<QPair<QString, QString>> items;
    for (const QByteArray& part : raw.split('&')) {
        if (part.isEmpty()) {
            continue;
        }
        const int eq = part.indexOf('=');
        QByteArray key = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        items.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return items;
}

QString param(const QList<QPair<QString, QString>>& items, const QString& key) {
    for (const auto& [k, v] : items) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

QHttpServerResponse json(const QJsonValue& value, Status status = Status::Ok) {
    const QByteArray body = value.isArray()
                                ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return QHttpServerResponse("application/json", body, status);
}

QHttpServerResponse authError(Status status, const QString& code, const QString& message) {
    return json(QJsonObject{{"code", int(status)}, {"error_code", code}, {"msg", message}}, status);
}

QHttpServerResponse restError(Status status, const QString& code, const QString& message,
                              const QString& details = {}) {
    QJsonObject body{{"code", code}, {"message", message}};
    if (!details.isEmpty()) {
        body.insert("details", details);
    }
    return json(body, status);
}

QHttpServerResponse redirect(const QUrl& location) {
    QHttpServerResponse response(Status::Found);
    response.setHeader("Location", location.toEncoded());
    return response;
}

class FakeBackend {
public:
    FakeBackend(QString key, bool standIn) : m_key(std::move(key)), m_standIn(standIn) {}

    bool listen() {
        addRoutes();
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        return m_port != 0;
    }
    quint16 port() const { return m_port; }

private:
    struct User {
        QString id;
        QString email;
    };
    struct Flow {
        QString userId;
        QString challenge;
        QString redirect;
    };
    struct Token {
        QString userId;
        QDateTime expiresAt;
    };

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Records the request and answers it from a scripted failure when one is set for its path.
    std::optional<QHttpServerResponse> intake(const QHttpServerRequest& request) {
        const QString path = request.url().path();
        QJsonObject headers;
        for (const auto& [name, value] : request.headers()) {
            headers.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
        }
        QJsonArray params;
        const QByteArray rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
        for (const auto& [k, v] : parseQuery(rawQuery)) {
            params.append(QJsonArray{k, v});
        }
        if (!path.startsWith(QLatin1String("/test/"))) {
            m_requests.append(QJsonObject{
                {"method", QString::fromLatin1(
                               QMetaEnum::fromType<Method>().valueToKey(int(request.method())))
                               .toUpper()},
                {"path", path},
                {"query", QString::fromUtf8(rawQuery)},
                {"params", params},
                {"headers", headers},
                {"body", QString::fromUtf8(request.body())},
            });
        }
        auto failure = m_failures.find(path);
        if (failure == m_failures.end() || failure->times == 0) {
            return std::nullopt;
        }
        --failure->times;
        return QHttpServerResponse("application/json", failure->body, Status(failure->status));
    }

    bool keyOk(const QHttpServerRequest& request) const { return request.value("apikey") == m_key; }

    std::optional<Token> bearer(const QHttpServerRequest& request) const {
        const QByteArray header = request.value("Authorization");
        if (!header.startsWith("Bearer ")) {
            return std::nullopt;
        }
        const auto it = m_accessTokens.find(QString::fromUtf8(header.mid(7)));
        if (it == m_accessTokens.end()) {
            return std::nullopt;
        }
        return *it;
    }

    QJsonObject userJson(const QString& id) const {
        const User& user = m_users.value(id);
        return QJsonObject{{"id", user.id},
                           {"email", user.email},
                           {"role", "authenticated"},
                           {"aud", "authenticated"}};
    }

    User& userFor(const QString& email) {
        for (User& user : m_users) {
            if (user.email == email) {
                return user;
            }
        }
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_users.insert(id, User{id, email});
        if (m_standIn) {
            QJsonArray rows = m_tables.value("profiles");
            rows.append(QJsonObject{{"id", id}, {"email", email}, {"plan_type", "free"}});
            m_tables.insert("profiles", rows);
        }
        return m_users[id];
    }

    QJsonObject newSession(const QString& userId) {
        const QString access = randomToken("at-");
        const QString refresh = randomToken("rt-");
        const QDateTime expiresAt = QDateTime::currentDateTimeUtc().addSecs(m_expiresIn);
        m_accessTokens.insert(access, Token{userId, expiresAt});
        m_refreshTokens.insert(refresh, userId);
        return QJsonObject{
            {"access_token", access},    {"token_type", "bearer"},
            {"expires_in", m_expiresIn}, {"expires_at", double(expiresAt.toSecsSinceEpoch())},
            {"refresh_token", refresh},  {"user", userJson(userId)}};
    }

    QUrl codeRedirect(const QString& redirectTo, const QString& userId, const QString& challenge) {
        const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_flows.insert(code, Flow{userId, challenge, redirectTo});
        QUrl target(redirectTo);
        target.setQuery(QStringLiteral("code=") + code);
        return target;
    }

    void addRoutes() {
        m_server.route("/auth/v1/otp", Method::Post,
                       [this](const QHttpServerRequest& r) { return otp(r); });
        m_server.route("/auth/v1/verify", Method::Get,
                       [this](const QHttpServerRequest& r) { return verify(r); });
        m_server.route("/auth/v1/authorize", Method::Get,
                       [this](const QHttpServerRequest& r) { return authorize(r); });
        m_server.route("/auth/v1/token", Method::Post,
                       [this](const QHttpServerRequest& r) { return token(r); });
        m_server.route("/auth/v1/logout", Method::Post,
                       [this](const QHttpServerRequest& r) { return logout(r); });
        m_server.route("/auth/v1/user", Method::Get,
                       [this](const QHttpServerRequest& r) { return user(r); });
        m_server.route(
            "/rest/v1/<arg>", Method::Get,
            [this](const QString& table, const QHttpServerRequest& r) { return select(table, r); });
        m_server.route(
            "/rest/v1/<arg>", Method::Post,
            [this](const QString& table, const QHttpServerRequest& r) { return insert(table, r); });

        m_server.route("/test/requests", Method::Get,
                       [this](const QHttpServerRequest&) { return json(m_requests); });
        m_server.route("/test/outbox", Method::Get,
                       [this](const QHttpServerRequest&) { return json(m_outbox); });
        m_server.route("/test/events", Method::Get, [this](const QHttpServerRequest&) {
            return json(m_tables.value("events"));
        });
        m_server.route("/test/profiles", Method::Post, [this](const QHttpServerRequest& r) {
            QJsonArray rows = m_tables.value("profiles");
            rows.append(QJsonDocument::fromJson(r.body()).object());
            m_tables.insert("profiles", rows);
            return QHttpServerResponse(Status::NoContent);
        });
        m_server.route("/test/users", Method::Post, [this](const QHttpServerRequest& r) {
            const QJsonObject body = QJsonDocument::fromJson(r.body()).object();
            return json(userJson(userFor(body.value("email").toString()).id));
        });
        m_server.route("/test/config", Method::Post, [this](const QHttpServerRequest& r) {
            const QJsonObject body = QJsonDocument::fromJson(r.body()).object();
            m_expiresIn = body.value("expires_in").toInt(m_expiresIn);
            return QHttpServerResponse(Status::NoContent);
        });
        m_server.route("/test/fail", Method::Post, [this](const QHttpServerRequest& r) {
            const QJsonObject body = QJsonDocument::fromJson(r.body()).object();
            m_failures.insert(body.value("path").toString(),
                              Failure{body.value("status").toInt(500),
                                      body.value("body").toString().toUtf8(),
                                      body.value("times").toInt(1)});
            return QHttpServerResponse(Status::NoContent);
        });
    }

    QHttpServerResponse otp(const QHttpServerRequest& r) {
        if (auto failed = intake(r)) {
            return std::move(*failed);
        }
        if (!keyOk(r)) {
            return authError(Status::Unauthorized, "no_api_key", "Invalid API key");
        }
        const QJsonObject body = QJsonDocument::fromJson(r.body()).object();
        const QString email = body.value("email").toString();
        if (!email.contains('@')) {
            return authError(Status::BadRequest, "validation_failed",
                             "Unable to validate email address: invalid format");
        }
        if (body.value("code_challenge_method").toString() != "s256" ||
            body.value("code_challenge").toString().isEmpty()) {
            return authError(Status::BadRequest, "validation_failed", "PKCE challenge missing");
        }
        const User& user = userFor(email);
        const QString redirectTo =
            param(parseQuery(r.url().query(QUrl::FullyEncoded).toUtf8()), "redirect_to");
        const QString token = randomToken("mt-");
        m_linkTokens.insert(token,
                            Flow{user.id, body.value("code_challenge").toString(), redirectTo});
        QUrl link(base() + "/auth/v1/verify");
        link.setQuery("token=" + token + "&type=magiclink&redirect_to=" +
                      QString::fromLatin1(QUrl::toPercentEncoding(redirectTo)));
        m_outbox.append(QJsonObject{{"email", email}, {"link", link.toString()}});
        if (m_standIn) {
            // What opening the mailed link would do: the link is used up, the callback printed.
            const QUrl callback =
                codeRedirect(redirectTo, user.id, body.value("code_challenge").toString());
            m_linkTokens.remove(token);
            std::fprintf(stderr,
                         "\nSign-in link for %s - to finish signing in, run:\n  tovix '%s'\n\n",
                         qPrintable(email), callback.toEncoded().constData());
            std::fflush(stderr);
        }
        return json(QJsonObject{});
    }

    QHttpServerResponse verify(const QHttpServerRequest& r) {
        if (auto failed = intake(r)) {
            return std::move(*failed);
        }
        const auto params = parseQuery(r.url().query(QUrl::FullyEncoded).toUtf8());
        const auto it = m_linkTokens.find(param(params, "token"));
        if (it == m_linkTokens.end()) {
            return authError(Status::Forbidden, "otp_expired",
                             "Email link is invalid or has expired");
        }
        const Flow flow = *it;
        m_linkTokens.erase(it);
        return redirect(codeRedirect(flow.redirect, flow.userId, flow.challenge));
    }

    QHttpServerResponse authorize(const QHttpServerRequest& r) {
        if (auto failed = intake(r)) {
            return std::move(*failed);
        }
        const auto params = parseQuery(r.url().query(QUrl::FullyEncoded).toUtf8());
        if (param(params, "provider").isEmpty() || param(params, "code_challenge").isEmpty()) {
            return authError(Status::BadRequest, "validation_failed", "Unsupported provider");
        }
        // The provider's consent screen is skipped: the OAuth user is signed in at once.
        const User& user = userFor(param(params, "provider") + "-user@example.com");
        return redirect(
            codeRedirect(param(params, "redirect_to"), user.id, param(params, "code_challenge")));
    }

    QHttpServerResponse token(const QHttpServerRequest& r) {
        if (auto failed = intake(r)) {
            return std::move(*failed);
        }
        if (!keyOk(r)) {
            return authError(Status::Unauthorized, "no_api_key", "Invalid API key");
        }
        const auto params = parseQuery(r.url().query(QUrl::FullyEncoded).toUtf8());
        const QJsonObject body = QJsonDocument::fromJson(r.body()).object();
        const QString grant = param(params, "grant_type");
        if (grant == "pkce") {
            const auto it = m_flows.find(body.value("auth_code").toString());
            if (it == m_flows.end()) {
                return authError(Status::NotFound, "flow_state_not_found",
                                 "invalid flow state, no valid flow state found");
            }
            const Flow flow = *it;
            m_flows.erase(it);
            const QByteArray challenge =
                QCryptographicHash::hash(body.value("code_verifier").toString().toUtf8(),
                                         QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            if (QString::fromLatin1(challenge) != flow.challenge) {
                return authError(Status::BadRequest, "bad_code_verifier",
                                 "code challenge does not match previously saved code verifier");
            }
            return json(newSession(flow.userId));
        }
        if (grant == "refresh_token") {
            const QString refresh = body.value("refresh_token").toString();
            const auto it = m_refreshTokens.find(refresh);
            if (it == m_refreshTokens.end()) {
                return authError(Status::BadRequest, "refresh_token_not_found",
                                 "Invalid Refresh Token: Refresh Token Not Found");
            }
            const QString userId = *it;
            m_refreshTokens.erase(it);
            return json(newSession(userId));
        }
        return authError(Status::BadRequest, "validation_failed", "unsupported grant_type");
    }

    QHttpServerResponse logout(const QHttpServerRequest& r) {
        if (auto failed = intake(r)) {
            return std::move(*failed);
        }
        const std::optional<Token> token = bearer(r);
        if (!token) {
            return authError(Status::Unauthorized, "bad_jwt", "invalid JWT");
        }
        for (auto it = m_accessTokens.begin(); it != m_accessTokens.end();) {
            it = it->userId == token->userId ? m_accessTokens.erase(it) : std::next(it);
        }
        for (auto it = m_refreshTokens.begin(); it != m_refreshTokens.end();) {
            it = *it == token->userId ? m_refreshTokens.erase(it) : std::next(it);
        }
        return QHttpServerResponse(Status::NoContent);
    }

    QHttpServerResponse user(const QHttpServerRequest& r) {
        if (auto failed = intake(r)) {
            return std::move(*failed);
        }
        const std::optional<Token> token = bearer(r);
        if (!token || token->expiresAt < QDateTime::currentDateTimeUtc()) {
            return authError(Status::Unauthorized, "bad_jwt", "invalid JWT");
        }
        return json(userJson(token->userId));
    }

    // Row access as the backend's policies grant it: a user sees and writes only its own rows.
    std::optional<QHttpServerResponse> restAuth(const QHttpServerRequest& r,
                                                std::optional<QString>& userId) {
        if (!keyOk(r)) {
            return restError(Status::Unauthorized, "PGRST301", "No API key found in request");
        }
        const QByteArray header = r.value("Authorization");
        if (header == "Bearer " + m_key.toUtf8()) {
            return std::nullopt;
        }
        const std::optional<Token> token = bearer(r);
        if (!token) {
            return restError(Status::Unauthorized, "PGRST301", "JWSError JWSInvalidSignature");
        }
        if (token->expiresAt < QDateTime::currentDateTimeUtc()) {
            return restError(Status::Unauthorized, "PGRST301", "JWT expired");
        }
        userId = token->userId;
        return std::nullopt;
    }

    QHttpServerResponse select(const QString& table, const QHttpServerRequest& r) {
        if (auto failed = intake(r)) {
            return std::move(*failed);
        }
        std::optional<QString> userId;
        if (auto refused = restAuth(r, userId)) {
            return std::move(*refused);
        }
        if (table != "profiles") {
            return restError(Status::NotFound, "42P01",
                             QStringLiteral("relation \"public.%1\" does not exist").arg(table));
        }
        QJsonArray rows;
        const auto params = parseQuery(r.url().query(QUrl::FullyEncoded).toUtf8());
        for (const QJsonValue& value : m_tables.value(table)) {
            const QJsonObject row = value.toObject();
            if (!userId || row.value("id").toString() != *userId) {
                continue;
            }
            bool matches = true;
            for (const auto& [column, filter] : params) {
                if (column == "select") {
                    continue;
                }
                if (!filter.startsWith("eq.")) {
                    return restError(Status::BadRequest, "PGRST100",
                                     "failed to parse filter (" + filter + ")");
                }
                const QJsonValue cell = row.value(column);
                const QString text =
                    cell.isString() ? cell.toString() : QString::number(cell.toDouble());
                matches = matches && text == filter.mid(3);
            }
            if (matches) {
                rows.append(row);
            }
        }
        if (r.value("Accept") == "application/vnd.pgrst.object+json") {
            if (rows.size() != 1) {
                return restError(Status::NotAcceptable, "PGRST116",
                                 "JSON object requested, multiple (or no) rows returned",
                                 QStringLiteral("The result contains %1 rows").arg(rows.size()));
            }
            return json(rows.first());
        }
        return json(rows);
    }

    QHttpServerResponse insert(const QString& table, const QHttpServerRequest& r) {
        if (auto failed = intake(r)) {
            return std::move(*failed);
        }
        std::optional<QString> userId;
        if (auto refused = restAuth(r, userId)) {
            return std::move(*refused);
        }
        if (table != "events" && table != "feedbacks") {
            return restError(Status::NotFound, "42P01",
                             QStringLiteral("relation \"public.%1\" does not exist").arg(table));
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(r.body(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            return restError(Status::BadRequest, "PGRST102", "Empty or invalid json");
        }
        const QJsonObject row = document.object();
        const bool ownRow =
            userId && row.value("user_id").toString().compare(*userId, Qt::CaseInsensitive) == 0;
        if (row.contains("user_id") && !ownRow) {
            return restError(Status::Forbidden, "42501",
                             "new row violates row-level security policy for table \"" + table +
                                 "\"");
        }
        QJsonArray rows = m_tables.value(table);
        rows.append(row);
        m_tables.insert(table, rows);
        return QHttpServerResponse(Status::Created);
    }

    struct Failure {
        int status;
        QByteArray body;
        int times;
    };

    QString m_key;
    bool m_standIn = false;
    QHttpServer m_server;
    quint16 m_port = 0;
    int m_expiresIn = 3600;
    QHash<QString, User> m_users;
    QHash<QString, Flow> m_linkTokens;
    QHash<QString, Flow> m_flows;
    QHash<QString, Token> m_accessTokens;
    QHash<QString, QString> m_refreshTokens;
    QHash<QString, QJsonArray> m_tables;
    QHash<QString, Failure> m_failures;
    QJsonArray m_requests;
    QJsonArray m_outbox;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString key = QStringLiteral("test-publishable-key");
    const QStringList args = app.arguments();
    const qsizetype keyAt = args.indexOf(QStringLiteral("--key"));
    if (keyAt >= 0 && keyAt + 1 < args.size()) {
        key = args.at(keyAt + 1);
    }
    FakeBackend backend(key, args.contains(QStringLiteral("--stand-in")));
    if (!backend.listen()) {
        std::fprintf(stderr, "fake_backend: cannot listen\n");
        return 1;
    }
    std::printf("%u\n", unsigned(backend.port()));
    std::fflush(stdout);
    return app.exec();
}
