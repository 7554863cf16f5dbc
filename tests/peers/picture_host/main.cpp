// Serves the files of one folder over HTTP on 127.0.0.1, on a port the OS chooses, which it prints
// once it listens: GET /<name> answers the file <folder>/<name> ("image/svg+xml" for .svg, else
// "image/png"), or 404.
//   picture_host <folder>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: picture_host <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QHttpServer server;
    server.route("/<arg>", [&folder](const QString& name) {
        QFile file(folder.filePath(name));
        if (name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly))
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        const QByteArray type =
            name.endsWith(QLatin1String(".svg")) ? "image/svg+xml" : "image/png";
        return QHttpServerResponse(type, file.readAll());
    });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    if (port == 0) {
        std::fprintf(stderr, "picture_host: cannot listen\n");
        return 1;
    }
    std::printf("%u\n", unsigned(port));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
