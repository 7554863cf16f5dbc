// The file manager's selection through the accessibility bus, read from real file managers
// (Thunar's list view; Caja's icon view and its list view with folders opened in place) on a
// private session bus with its own accessibility bus, driven with xdotool.
#include "capture/TestClient.h"
#include "support/AccessibilityBus.h"
#include "support/Answer.h"

#include "capture/FinderIntegration.h"
#include "platform/x11/AtSpiFileManagerBridge.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include <deque>
#include <optional>
#include <vector>

namespace QTest {
template <> char* toString(const std::optional<QStringList>& paths) {
    return paths ? toString(paths->join(QLatin1String(" | "))) : qstrdup("(cannot read)");
}
} // namespace QTest

namespace {
using Paths = std::optional<QStringList>;
constexpr int showingState = 25;

// Looks at the file manager's accessibility tree the way a user looks at the screen: where is the
// item called so-and-so.
class TreeProbe {
public:
    TreeProbe() {
        QDBusInterface launcher("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus");
        const QDBusReply<QString> address = launcher.call("GetAddress");
        if (address.isValid())
            m_bus = QDBusConnection::connectToBus(address.value(), "file-manager-probe");
    }
    ~TreeProbe() { QDBusConnection::disconnectFromBus("file-manager-probe"); }

    // Waits until an element named `name` shows in the application of `pid`.
    bool waitFor(qint64 pid, const QString& name) {
        return QTest::qWaitFor([&] { return find(pid, name).has_value(); }, Patience::processMs);
    }

    // The screen rectangle of the showing element named `name` in the application of `pid`.
    std::optional<QRect> find(qint64 pid, const QString& name) {
        const std::optional<QString> service = serviceOf(pid);
        if (!service)
            return std::nullopt;
        std::deque<QString> queue{rootPath()};
        int visited = 0;
        while (!queue.empty() && visited++ < 3000) {
            const QString path = queue.front();
            queue.pop_front();
            // Hidden parts (other pages of a side pane) are not looked into.
            const QDBusReply<QList<uint>> state = m_bus.call(QDBusMessage::createMethodCall(
                *service, path, "org.a11y.atspi.Accessible", "GetState"));
            if (path != rootPath() && (!state.isValid() || state.value().isEmpty() ||
                                       !(state.value().constFirst() & (1u << showingState))))
                continue;
            QDBusMessage nameCall = QDBusMessage::createMethodCall(
                *service, path, "org.freedesktop.DBus.Properties", "Get");
            nameCall << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
            const QDBusMessage named = m_bus.call(nameCall);
            if (!named.arguments().isEmpty() &&
                named.arguments().constFirst().value<QDBusVariant>().variant().toString() == name) {
                QDBusMessage extents = QDBusMessage::createMethodCall(
                    *service, path, "org.a11y.atspi.Component", "GetExtents");
                extents << 0u;
                const QDBusMessage reply = m_bus.call(extents);
                if (!reply.arguments().isEmpty()) {
                    const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
                    int x = 0, y = 0, width = 0, height = 0;
                    box.beginStructure();
                    box >> x >> y >> width >> height;
                    box.endStructure();
                    if (width > 0 && height > 0 && x >= 0 && y >= 0)
                        return QRect(x, y, width, height);
                }
            }
            for (const QString& child : children(*service, path))
                queue.push_back(child);
        }
        return std::nullopt;
    }

private:
    static QString rootPath() { return QStringLiteral("/org/a11y/atspi/accessible/root"); }

    QStringList children(const QString& service, const QString& path) {
        QStringList result;
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(
            service, path, "org.a11y.atspi.Accessible", "GetChildren"));
        if (reply.arguments().isEmpty())
            return result;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childService >> childPath;
            list.endStructure();
            result.append(childPath.path());
        }
        list.endArray();
        return result;
    }

    std::optional<QString> serviceOf(qint64 pid) {
        for (const QString& application : applications()) {
            QDBusInterface daemon("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", m_bus);
            const QDBusReply<uint> owner = daemon.call("GetConnectionUnixProcessID", application);
            if (owner.isValid() && owner.value() == pid)
                return application;
        }
        return std::nullopt;
    }

    QStringList applications() {
        QStringList result;
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(
            "org.a11y.atspi.Registry", rootPath(), "org.a11y.atspi.Accessible", "GetChildren"));
        if (reply.arguments().isEmpty())
            return result;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            result.append(service);
        }
        list.endArray();
        return result;
    }

    QDBusConnection m_bus{QString()};
};

QString xdotoolOutput(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    // A search waits for the window of a program that may still be starting.
    if (!process.waitForFinished(Patience::processMs) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

// One file manager under test and what differs in driving it.
struct FileManager {
    QString program;
    QStringList arguments;
    // The key that switches to a view whose items are on the accessibility bus; empty when the
    // first view already is.
    QString readableViewKey;
    // The key that switches to a list view that opens folders in place; empty when there is none.
    QString nestingViewKey;
};

class FileManagerSelectionTest : public QObject {
    Q_OBJECT
    const FileManager m_manager;
    QProcess m_launcher;
    QProcess m_fileManager;
    QTemporaryDir m_home;
    QTemporaryDir m_folder;
    QString m_window;
    std::unique_ptr<TreeProbe> m_probe;
    std::unique_ptr<AtSpiFileManagerBridge> m_bridge;

    QString path(const QString& name) const { return m_folder.filePath(name); }

    static Paths read(AtSpiFileManagerBridge& bridge) {
        return awaitAnswer<Paths>([&bridge](auto done) { bridge.readSelectedPaths(done); })
            .value_or(Paths());
    }

    // Clicks the item called `name` (at `across` of its width, in its middle row), with Ctrl held
    // when `adding`.
    bool clickItem(const QString& name, bool adding = false, double across = 0.5) {
        if (!m_probe->waitFor(m_fileManager.processId(), name))
            return false;
        const QRect box = *m_probe->find(m_fileManager.processId(), name);
        const int x = box.left() + qRound(box.width() * across);
        QStringList arguments{"mousemove", QString::number(x), QString::number(box.center().y()),
                              "sleep", "0.1"};
        if (adding)
            arguments << "keydown"
                      << "ctrl"
                      << "click"
                      << "1"
                      << "keyup"
                      << "ctrl";
        else
            arguments << "click"
                      << "1";
        return xdotool(arguments);
    }

public:
    explicit FileManagerSelectionTest(FileManager manager) : m_manager(std::move(manager)) {}

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus (run through dbus-run-session)");
        if (QStandardPaths::findExecutable(m_manager.program).isEmpty())
            QSKIP(qPrintable(m_manager.program + " is not installed (scripts/install-deps does)"));
        QVERIFY(AccessibilityBus::startLauncher(m_launcher));
        QTRY_VERIFY_WITH_TIMEOUT(AccessibilityBus::isUp(), Patience::processMs);

        QVERIFY(m_home.isValid() && m_folder.isValid());
        for (const char* name : {"alpha.txt", "beta.pdf", "gamma file.md", "inner/deep.txt"}) {
            QVERIFY(QDir(m_folder.path()).mkpath(QFileInfo(path(name)).path()));
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        // The file manager keeps its settings in a home of its own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_home.path());
        environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        environment.insert("GSETTINGS_BACKEND", "memory");
        m_fileManager.setProcessEnvironment(environment);
        // Services the bus starts for it (its settings daemon) get that home too.
        QDBusMessage activation =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "UpdateActivationEnvironment");
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QMap<QString, QString> activationEnvironment;
        for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            activationEnvironment.insert(key, environment.value(key));
        activation << QVariant::fromValue(activationEnvironment);
        const QDBusMessage activated = QDBusConnection::sessionBus().call(activation);
        QVERIFY2(activated.type() == QDBusMessage::ReplyMessage,
                 qPrintable(activated.errorMessage()));
        m_fileManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_fileManager.setStandardOutputFile(QProcess::nullDevice());
        m_fileManager.start(m_manager.program, m_manager.arguments + QStringList{m_folder.path()});
        QVERIFY(m_fileManager.waitForStarted(Patience::processMs));
        const QString pid = QString::number(m_fileManager.processId());
        // Its window is titled with the folder's name.
        m_window = xdotoolOutput({"search", "--sync", "--onlyvisible", "--pid", pid, "--name",
                                  QFileInfo(m_folder.path()).fileName()});
        QVERIFY(!m_window.isEmpty());
        m_window = m_window.split('\n').constFirst();

        m_probe = std::make_unique<TreeProbe>();
        const qint64 fileManagerPid = m_fileManager.processId();
        m_bridge =
            std::make_unique<AtSpiFileManagerBridge>([fileManagerPid] { return fileManagerPid; });
        QVERIFY(xdotool({"windowfocus", "--sync", m_window}));
        if (!m_manager.readableViewKey.isEmpty())
            QVERIFY(xdotool({"key", m_manager.readableViewKey}));
        QVERIFY(m_probe->waitFor(m_fileManager.processId(), "beta.pdf"));
    }

    void cleanupTestCase() {
        m_bridge.reset();
        m_probe.reset();
        if (m_fileManager.state() != QProcess::NotRunning) {
            m_fileManager.terminate();
            if (!m_fileManager.waitForFinished(5000)) {
                m_fileManager.kill();
                m_fileManager.waitForFinished(5000);
            }
        }
        AccessibilityBus::stopLauncher(m_launcher);
    }

    void nothingSelected() { QTRY_COMPARE(read(*m_bridge), Paths(QStringList())); }

    void clickAndCtrlClick() {
        QVERIFY(clickItem("beta.pdf"));
        QTRY_COMPARE(read(*m_bridge), Paths(QStringList{path("beta.pdf")}));

        QVERIFY(clickItem("gamma file.md", true));
        QVERIFY(clickItem("alpha.txt", true));
        // In the view's order, not the order of the clicks.
        QTRY_COMPARE(read(*m_bridge), Paths(QStringList{path("alpha.txt"), path("beta.pdf"),
                                                        path("gamma file.md")}));

        QVERIFY(clickItem("beta.pdf", true));
        QTRY_COMPARE(read(*m_bridge), Paths(QStringList{path("alpha.txt"), path("gamma file.md")}));
    }

    // The poll and an Alt tap may ask at the same moment: each gets the selection.
    void overlappingReadingsEachGetTheSelection() {
        const QStringList selected{path("alpha.txt"), path("gamma file.md")};
        QTRY_COMPARE(read(*m_bridge), Paths(selected));
        CapturePlatform platform;
        platform.files =
            std::shared_ptr<FileManagerBridge>(m_bridge.get(), [](FileManagerBridge*) {});
        FinderIntegration finder(platform);
        const QList<QUrl> expected{QUrl::fromLocalFile(selected.at(0)),
                                   QUrl::fromLocalFile(selected.at(1))};
        for (int trial = 0; trial < 5; ++trial) {
            std::optional<QList<QUrl>> poll;
            std::optional<QList<QUrl>> tap;
            finder.getSelectedFiles([&poll](QList<QUrl> urls) { poll = urls; });
            finder.getSelectedFiles([&tap](QList<QUrl> urls) { tap = urls; });
            QTRY_VERIFY(poll && tap);
            QCOMPARE(*poll, expected);
            QCOMPARE(*tap, expected);
        }
    }

    void rowsInsideOpenedFolders() {
        if (m_manager.nestingViewKey.isEmpty())
            QSKIP("this file manager's list view does not open folders in place");
        QVERIFY(xdotool({"key", m_manager.nestingViewKey}));
        QVERIFY(clickItem("inner"));
        QTRY_COMPARE(read(*m_bridge), Paths(QStringList{path("inner")}));
        QVERIFY(xdotool({"key", "plus"}));
        QVERIFY(clickItem("deep.txt", true));
        QTRY_COMPARE(read(*m_bridge), Paths(QStringList{path("inner"), path("inner/deep.txt")}));
    }

    void followsTheFolderThatIsOpen() {
        // A stale folder would give paths that do not exist (or, worse, other files).
        QVERIFY(clickItem("inner", false, 0.3));
        QTRY_COMPARE(read(*m_bridge), Paths(QStringList{path("inner")}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_VERIFY(xdotoolOutput({"getwindowname", m_window}).startsWith("inner"));
        // The only item shows where "inner" was: clicked elsewhere on it, so that the two clicks
        // make no double click (which would open it).
        QVERIFY(clickItem("deep.txt", false, 0.7));
        QTRY_COMPARE(read(*m_bridge), Paths(QStringList{path("inner/deep.txt")}));
    }

    void focusOutsideTheViewReadsNothing() {
        // The location entry takes the focus: what is typed there is no folder yet.
        QVERIFY(xdotool({"key", "ctrl+l"}));
        QTRY_COMPARE(read(*m_bridge), Paths());
    }

    void applicationsNotOnTheBusGiveNothing() {
        AtSpiFileManagerBridge own([] { return QCoreApplication::applicationPid(); });
        QCOMPARE(read(own), Paths());
        AtSpiFileManagerBridge unknown([] { return qint64(0); });
        QCOMPARE(read(unknown), Paths());
    }
};

int main(int argc, char** argv) {
    AccessibilityBus::ensurePrivateSessionBus(argc, argv);
    QCoreApplication app(argc, argv);
    // Thunar shows its items on the bus in its list view only; Caja in its icon view too, and its
    // list view opens folders in place.
    FileManagerSelectionTest thunar({"thunar", {}, "ctrl+2", {}});
    FileManagerSelectionTest caja({"caja", {"--no-desktop"}, {}, "ctrl+2"});
    int failures = QTest::qExec(&thunar, argc, argv);
    failures += QTest::qExec(&caja, argc, argv);
    return failures;
}
#include "FileManagerSelectionTest.moc"
