#pragma once

// The desktop of an end-to-end test, on the test's own Xvfb display and D-Bus session (the test
// runs under tests/support/with-xvfb and with-keyring): a real window manager (openbox) and tray
// host (trayer), the fake hosted backend with a signed-in user whose session waits in the keyring,
// the fake local server installed as "tovix-server" in a temporary resource folder, and the real
// tovix executable pointed at both through its TOVIX_DEV_* variables. Each step can leave a
// picture of the whole screen under the build folder's gallery/e2e/.
//
// To add a step: drive the desktop with xdotool(), wait for tovix's console lines with
// waitForLine() or for windows with findWindows(), and call screenshot("what-it-shows"). When a
// step fails, tovix's console and standard error are printed with the failure.

#include "platform/backend/BackendClient.h"
#include "platform/linux/KeychainSecretStore.h"

#include "peers/fake_backend/FakeBackendProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include "support/Patience.h"
#include "support/X11Windows.h"

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#ifndef TOVIX_GALLERY_DIR
#error "TOVIX_GALLERY_DIR is set by tovix_add_test"
#endif

class DesktopSession {
public:
    using Window = X11Windows::Found;

    // The pictures go to the gallery's folder `pictures` (e2e/ unless told).
    explicit DesktopSession(const QString& pictures = QStringLiteral("e2e"))
        : m_pictures(pictures) {
        m_display = XOpenDisplay(nullptr);
    }
    ~DesktopSession() {
        // A failed step shows what tovix itself said, so that its cause can be read there.
        if (QTest::currentTestFailed())
            printTovixLog();
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
            end(**it);
        if (m_display)
            XCloseDisplay(m_display);
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    QTemporaryDir& folder() { return m_folder; }
    FakeBackendProcess& backend() { return *m_backend; }
    quint16 serverPort() const { return m_serverPort; }
    QString serverRecord() const { return m_folder.filePath(QStringLiteral("frames.jsonl")); }
    QString serverSignals() const { return m_folder.filePath(QStringLiteral("signals")); }

    // openbox, then trayer docked at the top right; true once the tray is on screen.
    bool startDesktop() {
        if (!m_display)
            return false;
        QProcess& openbox = start(QStringLiteral("openbox"), X11Windows::openboxArguments());
        if (!waitFor([&openbox] { return X11Windows::openboxReady(openbox); }, Patience::processMs))
            return false;
        start(QStringLiteral("trayer"),
              {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
               "--SetDockType", "true", "--transparent", "false", "--tint", "0x303030", "--expand",
               "true", "--padding", "6"});
        return waitFor([this] { return !findWindows("trayer").isEmpty(); }, Patience::processMs);
    }

    // The fake backend with a user who has a profile; the keyring is left as it is.
    bool startBackend(const QString& email) {
        m_backend = std::make_unique<FakeBackendProcess>();
        if (!m_backend->isRunning())
            return false;
        const QString id = m_backend->addUser(email);
        m_backend->addProfile({{"id", id}, {"email", email}, {"plan_type", "pro"}});
        return true;
    }

    // The fake backend, a user with a profile, and that user's session stored in the keyring as
    // tovix stores it after an e-mail sign-in.
    bool signIn(const QString& email) {
        if (!startBackend(email))
            return false;
        KeychainSecretStore keyring;
        BackendClient client(m_backend->config(), keyring);
        bool sent = false;
        client.signInWithOtp(email, QStringLiteral("tovix://login-callback"),
                             [&](std::optional<BackendError> error) { sent = !error; });
        if (!waitFor([&] { return sent; }, Patience::processMs))
            return false;
        std::optional<BackendSession> session;
        client.exchangeCodeFromUrl(m_backend->followLastLink(email),
                                   [&](std::optional<BackendSession> exchanged,
                                       std::optional<BackendError>) { session = exchanged; });
        if (!waitFor([&] { return session.has_value(); }, Patience::processMs))
            return false;
        // The keyring confirms the write after the exchange has ended; until then it shows the
        // session an earlier test left there, which tovix would take up at launch.
        const QString stored =
            QString::fromUtf8(QJsonDocument(session->toJson()).toJson(QJsonDocument::Compact));
        return waitFor([&] { return keyring.value(BackendClient::sessionKey) == stored; },
                       Patience::processMs);
    }

    // Copies the fake local server in as "tovix-server" and picks a free port for it.
    bool installServer() {
        const QString resources = m_folder.filePath(QStringLiteral("resources"));
        QDir().mkpath(resources);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_serverPort = probe.serverPort();
        return QFile::copy(QStringLiteral(FAKE_LOCAL_SERVER),
                           resources + QStringLiteral("/tovix-server"));
    }

    // The environment tovix runs in: the stand-in peers and what the fake server should do.
    QProcessEnvironment tovixEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOVIX_DEV_BACKEND_URL", m_backend->url().toString());
        environment.insert("TOVIX_DEV_BACKEND_KEY", FakeBackendProcess::key);
        environment.insert("TOVIX_DEV_SERVER_DIR", m_folder.filePath(QStringLiteral("resources")));
        environment.insert("TOVIX_DEV_SERVER_PORT", QString::number(m_serverPort));
        environment.insert("FAKE_SERVER_RECORD", serverRecord());
        environment.insert("FAKE_SERVER_SIGNAL_LOG", serverSignals());
        // Canned answers, as scripts/run gives them.
        environment.insert("FAKE_SERVER_SCRIPT", QStringLiteral(STAND_IN_SCRIPT));
        // The whole stop ladder: the stand-in ignores SIGINT and SIGTERM.
        environment.insert("FAKE_SERVER_IGNORE_SIGNALS", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        return environment;
    }

    // Starts the real tovix; its console lines are collected, its standard error goes to a file.
    QProcess& startTovix(const QStringList& arguments = {}) {
        QProcess& process = start(QStringLiteral(TOVIX_EXECUTABLE), arguments, tovixEnvironment());
        m_tovix = &process;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { readTovix(); });
        return process;
    }
    // A second tovix that should hand its arguments over and end.
    int runSecondTovix(const QStringList& arguments, QByteArray* output) {
        QProcess second;
        second.setProcessEnvironment(tovixEnvironment());
        second.start(QStringLiteral(TOVIX_EXECUTABLE), arguments);
        if (!second.waitForFinished(Patience::processMs)) {
            second.kill();
            second.waitForFinished(Patience::processMs);
            return -1;
        }
        *output = second.readAll();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    QStringList log() {
        readTovix();
        return m_log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool waitForLine(const QString& line, int timeoutMs = Patience::processMs) {
        return waitFor([&] { return log().contains(line); }, timeoutMs);
    }
    bool waitForLineStarting(const QString& prefix, int timeoutMs = Patience::processMs) {
        return waitFor(
            [&] {
                for (const QString& line : log())
                    if (line.startsWith(prefix))
                        return true;
                return false;
            },
            timeoutMs);
    }

    // The frames the stand-in server received, in order.
    QStringList serverFrames() const {
        QFile file(serverRecord());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Has the stand-in server send `frame` to tovix, as if the agent had sent it.
    bool pushFromServer(const QJsonObject& frame) {
        QWebSocket control;
        QSignalSpy connected(&control, &QWebSocket::connected);
        control.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_serverPort)));
        if (!connected.wait(Patience::processMs))
            return false;
        const QJsonObject push{{"type", "__push"},
                               {"steps", QJsonArray{QJsonObject{{"send", frame}}}}};
        control.sendTextMessage(
            QString::fromUtf8(QJsonDocument(push).toJson(QJsonDocument::Compact)));
        control.flush();
        // A round trip: the push has run once the answer to the next control frame arrives.
        QSignalSpy answered(&control, &QWebSocket::textMessageReceived);
        control.sendTextMessage(QStringLiteral(R"({"type":"__frames"})"));
        return answered.wait(Patience::processMs);
    }

    // Viewable windows whose WM_CLASS instance or class is `name`, with their places on screen.
    QList<Window> findWindows(const QString& name) {
        return X11Windows::viewable(m_display, name.toLatin1());
    }
    // The tray icon tovix put into the tray host.
    std::optional<Window> trayIcon() { return X11Windows::trayIcon(m_display, "tovix"); }
    // A tovix popup wider than the icon: the open tray menu.
    std::optional<Window> trayMenu() {
        for (const Window& window : findWindows(QStringLiteral("tovix")))
            if (window.geometry.width() > 100 && window.geometry.height() > 60)
                return window;
        return std::nullopt;
    }

    static bool xdotool(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        return process.waitForFinished(Patience::processMs) && process.exitCode() == 0;
    }

    // A picture of the whole screen, or of `region` of it, as gallery/e2e/<nn>-<step>.png; its
    // path.
    QString screenshot(const QString& step, const QRect& region = {}) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {};
        QTest::qWait(150); // let the last drawing reach the screen
        const QPixmap picture =
            region.isEmpty()
                ? screen->grabWindow(0)
                : screen->grabWindow(0, region.x(), region.y(), region.width(), region.height());
        const QString dir = QStringLiteral(TOVIX_GALLERY_DIR "/") + m_pictures;
        if (m_shots == 0) // pictures of an earlier run go
            QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString path =
            dir + QStringLiteral("/%1-%2.png").arg(++m_shots, 2, 10, QLatin1Char('0')).arg(step);
        return picture.save(path) ? path : QString();
    }

    // What the screen shows in `region` now.
    static QImage picture(const QRect& region) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {};
        return screen->grabWindow(0, region.x(), region.y(), region.width(), region.height())
            .toImage();
    }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

private:
    // tovix's console and standard error so far, as one text.
    QString tovixLog() {
        readTovix();
        QString text = QStringLiteral("tovix's console:\n") + m_log;
        QFile errors(m_folder.filePath(QFileInfo(QStringLiteral(TOVIX_EXECUTABLE)).fileName() +
                                       QStringLiteral(".err")));
        if (errors.open(QIODevice::ReadOnly))
            text +=
                QStringLiteral("\ntovix's standard error:\n") + QString::fromUtf8(errors.readAll());
        return text;
    }

    void readTovix() {
        if (m_tovix)
            m_log += QString::fromUtf8(m_tovix->readAllStandardOutput());
    }
    void printTovixLog() {
        if (!m_tovix)
            return;
        // Lines still in the pipe count too: a step may fail right after tovix wrote them.
        m_tovix->waitForReadyRead(0);
        qInfo().noquote() << tovixLog();
    }

    QProcess&
    start(const QString& program, const QStringList& arguments,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *m_processes.back();
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(
            m_folder.filePath(QFileInfo(program).fileName() + QStringLiteral(".err")));
        process.start(program, arguments);
        process.waitForStarted(Patience::processMs);
        return process;
    }
    static void end(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(8000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    Display* m_display = nullptr;
    QTemporaryDir m_folder;
    std::unique_ptr<FakeBackendProcess> m_backend;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    quint16 m_serverPort = 0;
    QProcess* m_tovix = nullptr;
    QString m_log;
    QString m_pictures;
    int m_shots = 0;
};
