#include "LibraryTestSupport.h"

#include "server/ModelDriver.h"
#include "settings/library/MemoriesSettingsView.h"

#include <QRandomGenerator>

#include <memory>
#include <optional>

namespace {

QStringList ids(const QList<Memory>& memories) {
    QStringList ids;
    for (const Memory& memory : memories)
        ids.append(memory.id);
    return ids;
}

// The memories pane against a model of what it must show, on a local server that answers each
// list request on a delay of its own and in the order asked (its behaviour drawn from the matrix
// for the seed). Each load is answered as the model plans it when it goes out: with its own list
// (the n-th list the server sends holds the one memory "v<n>"), twice, unreadable, or never. The
// model loads (also while loads wait), lets the server go on, waits for the deadline and drops the
// connection (the pane loads again once it is back).
//
// What the pane must show, however the replies fall between the steps:
// - only a list that came;
// - once the server is idle: the last load's own list when it came, and no error; its error when
//   it came unreadable; when it never came, no "did not answer" if any list came after it was
//   sent, and otherwise that error once its deadline has passed.
class MemoriesModel {
public:
    MemoriesModel(LibraryServer& server, quint32 seed, const ServerMatrix& matrix)
        : m_server(server), m_random(seed), m_matrix(matrix), m_log(server.manager()) {}

    MemoriesSettingsView* pane = nullptr;
    QString lastStep;

    // Plans the next list request's reply.
    void plan() {
        static const QStringList fates{"reply",     "reply",      "reply",
                                       "duplicate", "unreadable", "lost"};
        m_nextFate = fates.at(int(m_random.bounded(fates.size())));
        m_server.server().plan(
            QStringLiteral("list_memories"),
            QJsonObject{{"delayMs", m_matrix.listDelayMs + int(m_random.bounded(4)) * 30},
                        {"fate", m_nextFate}});
    }
    // The pane's list request, sent when the log stood at `logAt`, has reached the server.
    bool recordSent(qsizetype logAt) {
        if (!m_server.waitForFrames("list_memories", m_served + 1))
            return false;
        m_loads.append(Load{.number = ++m_served, .fate = m_nextFate, .logAt = logAt});
        return true;
    }

    void step() {
        const int roll = m_random.bounded(100);
        if (roll < 40)
            load();
        else if (roll < 60)
            goOn();
        else if (roll < 72)
            deadline();
        else if (roll < 90)
            QVERIFY2(settle(), "the server did not settle");
        else
            dropAndReconnect();
    }

    bool settle() {
        if (!::settle(m_server.server(), m_server.manager()))
            return false;
        m_settled = true;
        return true;
    }

    void check() {
        const QStringList shown = ids(pane->memories());
        QVERIFY2(shown.isEmpty() || came().contains(shown.value(0)), qPrintable(shown.join(',')));
        if (!m_settled || m_loads.isEmpty() || m_loads.last().dropped)
            return;
        const Load& last = m_loads.last();
        const QString error = pane->loadError();
        if (last.fate == "reply" || last.fate == "duplicate") {
            QCOMPARE(shown, QStringList{version(last.number)});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(!pane->isLoading());
        } else if (last.fate == "unreadable") {
            QVERIFY(!error.isEmpty());
            QVERIFY(!pane->isLoading());
        } else if (listsSince(last.logAt) > 0) {
            // A list that came after the load went out may be its own: it is not reported as
            // not answered.
            QVERIFY2(!error.contains(QStringLiteral("did not answer")), qPrintable(error));
            QVERIFY(!pane->isLoading());
        } else if (!pane->isLoading()) {
            QVERIFY(!error.isEmpty());
        }
    }

private:
    struct Load {
        int number = 0;
        QString fate;
        qsizetype logAt = 0;
        bool dropped = false;
    };

    static QString version(int number) { return QStringLiteral("v%1").arg(number); }
    // The memories of every readable list that came.
    QSet<QString> came() const {
        QSet<QString> ids;
        for (const QJsonObject& frame : m_log.frames()) {
            const QJsonObject memory = frame.value("memories").toArray().first().toObject();
            if (frame.value("type") == "memories_list" && memory.contains("importance"))
                ids.insert(memory.value("id").toString());
        }
        return ids;
    }
    qsizetype listsSince(qsizetype at) const {
        qsizetype count = 0;
        for (qsizetype i = at; i < m_log.size(); ++i)
            count += m_log.frames()[i].value("type") == "memories_list";
        return count;
    }

    void load() {
        lastStep = "load";
        if (!m_server.manager().isConnected())
            return;
        plan();
        lastStep += " (" + m_nextFate + ")";
        const qsizetype logAt = m_log.size();
        pane->loadMemories();
        m_settled = false;
        QVERIFY2(recordSent(logAt), "the load did not go out");
    }

    void goOn() {
        lastStep = "go on";
        const qsizetype from = m_log.size();
        QVERIFY(QTest::qWaitFor([&] { return m_log.size() > from || m_server.server().idle(); },
                                Patience::processMs));
        m_settled = false;
    }

    // Whatever waits for its list stops waiting at the deadline.
    void deadline() {
        lastStep = "deadline";
        QVERIFY(QTest::qWaitFor([&] { return !pane->isLoading(); }, Patience::processMs));
    }

    // A list that waited when the connection dropped is asked for again once it is back.
    void dropAndReconnect() {
        lastStep = "drop and reconnect";
        if (!m_server.manager().isConnected())
            return;
        QVERIFY(m_server.dropConnection());
        for (Load& load : m_loads)
            load.dropped = true;
        // A reload gets the server's usual reply: no plan waits for it.
        m_nextFate = QStringLiteral("reply");
        const qsizetype logAt = m_log.size();
        QVERIFY(m_server.reconnect());
        m_settled = false;
        if (pane->isLoading())
            QVERIFY2(recordSent(logAt), "the reload did not go out");
    }

    LibraryServer& m_server;
    QRandomGenerator m_random;
    ServerMatrix m_matrix;
    FrameLog m_log;
    QString m_nextFate;
    // The list requests the server has received over its life.
    int m_served = 0;
    bool m_settled = false;
    QList<Load> m_loads;
};

} // namespace

// The memories pane against its model, over a fixed table of seeds.
class MemoriesModelTest : public QObject {
    Q_OBJECT
    // How many seeds CI runs, and how many steps each.
    static constexpr int seeds = 200;
    static constexpr int steps = 24;

    QTemporaryDir m_dir;

private slots:
    // Random sequences of loads whose lists come on their own delays, in order, twice,
    // unreadable or never, with the deadline passing and dropped connections between, against a
    // server whose behaviour is drawn from the matrix for the seed: the pane shows the last load's
    // own list once it has come, and never reports a list that came as not answered. A fixed
    // table of seeds (see addModelSeeds).
    void randomSequencesShowTheLastLoadsList_data() { addModelSeeds({}, seeds); }
    void randomSequencesShowTheLastLoadsList() {
        QFETCH(quint32, seed);
        // A late reply comes well within its grace.
        std::unique_ptr<LibraryServer> server;
        QVERIFY(startServer(m_dir, server, 150, 600000));
        const ServerMatrix matrix = ServerMatrix::draw(seed);
        server->server().setBehaviour(matrix.behaviour({QStringLiteral("list_memories")}));
        MemoriesModel model(*server, seed, matrix);
        model.plan();
        MemoriesSettingsView pane(&server->manager());
        pane.resize(PaneHost::paneSize);
        pane.show();
        model.pane = &pane;
        QVERIFY(model.recordSent(0));
        runModel(model, seed, matrix, steps);
    }
};

QTEST_MAIN(MemoriesModelTest)
#include "MemoriesModelTest.moc"
