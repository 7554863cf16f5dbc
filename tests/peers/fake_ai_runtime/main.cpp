// fake_ai_runtime: a stand-in for a local AI runtime, for tests.
//
// Listens on 127.0.0.1 on a port the OS chooses and prints that port as its first line of standard
// output; afterwards it prints one line per request received: the method and the path
// ("GET /api/tags").
//
// It answers GET /api/tags with Ollama's model list ({"models":[{"name":...}, ...]}) and
// GET /v1/models with LM Studio's ({"data":[{"id":...}, ...]}); any other path gets 404.
//
// Options:
//   --models a,b,c   the model names listed (default "llama3:8b,qwen3:4b"; "" lists none)
//   --status N       answer every request with this HTTP status and the body below
//   --body TEXT      the body sent with --status (default empty)
//   --silent         accept connections and read the requests, but never answer

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

struct Config {
    QStringList models{QStringLiteral("llama3:8b"), QStringLiteral("qwen3:4b")};
    int status = 0;
    QByteArray body;
    bool silent = false;
};

void printLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QByteArray response(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray answer(const Config& config, const QByteArray& path) {
    if (config.status != 0)
        return response(config.status, config.body);
    QJsonArray list;
    if (path == "/api/tags") {
        for (const QString& name : config.models)
            list.append(QJsonObject{{QStringLiteral("name"), name}});
        return response(200, QJsonDocument(QJsonObject{{QStringLiteral("models"), list}})
                                 .toJson(QJsonDocument::Compact));
    }
    if (path == "/v1/models") {
        for (const QString& name : config.models)
            list.append(QJsonObject{{QStringLiteral("id"), name},
                                    {QStringLiteral("object"), QStringLiteral("model")}});
        return response(
            200, QJsonDocument(QJsonObject{{QStringLiteral("data"), list},
                                           {QStringLiteral("object"), QStringLiteral("list")}})
                     .toJson(QJsonDocument::Compact));
    }
    return response(404, R"({"error":"not found"})");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Config config;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (arg == QLatin1String("--models")) {
            config.models = next.isEmpty() ? QStringList() : next.split(QLatin1Char(','));
            ++i;
        } else if (arg == QLatin1String("--status")) {
            config.status = next.toInt();
            ++i;
        } else if (arg == QLatin1String("--body")) {
            config.body = next.toUtf8();
            ++i;
        } else if (arg == QLatin1String("--silent")) {
            config.silent = true;
        }
    }

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    printLine(QByteArray::number(server.serverPort()));

    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &config] {
                QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                socket->setProperty("request", request);
                if (!request.contains("\r\n\r\n")) {
                    if (request.size() > 64 * 1024)
                        socket->abort();
                    return;
                }
                if (socket->property("seen").toBool())
                    return;
                socket->setProperty("seen", true);
                const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
                const QByteArray method = line.value(0);
                const QByteArray path = line.value(1);
                printLine(method + ' ' + path);
                if (config.silent)
                    return;
                socket->write(answer(config, path));
                socket->disconnectFromHost();
            });
        }
    });
    return app.exec();
}
