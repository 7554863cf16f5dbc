#include "LibraryTestSupport.h"

#include "ListTurns.h"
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
// list request on a delay of its own, in the order asked or each as soon as its delay is up (its
// behaviour drawn from the matrix for the seed). Each list request the server receives takes the
// next plan the model made (the usual reply when none is left): the n-th gets its own list (the
// one memory "v<n>"), the list twice, an unreadable list, or nothing. The model loads (also while
// a request is in flight), lets the server go on, moves the clock past the deadline once the
// server has sent all it will, and drops the connection (the pane loads again once it is back).
//
// What must hold, however the replies fall between the steps:
// - one list request in flight: a request reaches the server only once the one before it on the
//   connection has its list or was given up, so every list that comes answers the request in
//   flight (but the copy of a list sent twice), and a load with none in flight goes out at once;
// - the pane shows only a list that came;
// - once the server has sent all it will and no load waits: the last load's own list when it came,
//   with no error; an error when it came unreadable; when it never came, the spinner until the
//   deadline has passed and then "did not answer".
class MemoriesModel {
public:
    MemoriesModel(LibraryServer& server, quint32 seed, const ServerMatrix& matrix)
        : m_server(server), m_random(seed), m_matrix(matrix), m_log(server.manager()) {}

    MemoriesSettingsView* pane = nullptr;
    QString lastStep;

    // Plans the reply to the next list request the server receives.
    void plan() {
        static const QStringList fates{"reply",     "reply",      "reply",
                                       "duplicate", "unreadable", "lost"};
        const QString fate = fates.at(int(m_random.bounded(fates.size())));
        m_plans.append(fate);
        m_server.server().plan(
            type, QJsonObject{{"delayMs", m_matrix.listDelayMs + int(m_random.bounded(4)) * 30},
                              {"fate", fate}});
    }
    // The pane's first load, with none in flight, reaches the server.
    bool firstLoadWentOut() {
        if (!m_server.waitForFrames(type, 1))
            return false;
        sync();
        return !QTest::currentTestFailed();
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
            settleStep();
        else
            dropAndReconnect();
    }

    void settleStep() {
        lastStep = "settle";
        QVERIFY2(settle(), "the server did not settle");
    }

    bool settle() {
        if (!settleLists(m_server.server(), m_server.manager()))
            return false;
        m_settled = true;
        return true;
    }

    void check() {
        sync();
        if (QTest::currentTestFailed())
            return;
        const QStringList shown = ids(pane->memories());
        QVERIFY2(shown.isEmpty() || came().contains(shown.value(0)), qPrintable(shown.join(',')));
        const Request* last = m_requests.isEmpty() ? nullptr : &m_requests.last();
        if (!m_settled || !last || last->connection != m_connection)
            return;
        // The newest load waits behind a request whose reply will never come.
        if (m_waiting) {
            QVERIFY(pane->isLoading());
            return;
        }
        const QString error = pane->loadError();
        if (last->fate == "reply" || last->fate == "duplicate") {
            QCOMPARE(shown, QStringList{version(last->number)});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(!pane->isLoading());
        } else if (last->fate == "unreadable") {
            QVERIFY(!error.isEmpty());
            QVERIFY2(!error.contains(notAnswered), qPrintable(error));
            QVERIFY(!pane->isLoading());
        } else if (last->givenUp) {
            QVERIFY2(error.contains(notAnswered), qPrintable(error));
            QVERIFY(!pane->isLoading());
        } else {
            QVERIFY(pane->isLoading());
        }
    }

private:
    static inline const QString type = QStringLiteral("list_memories");
    static inline const QString notAnswered = QStringLiteral("did not answer");

    // A list request the server received: the n-th over its life.
    struct Request {
        int number = 0;
        QString fate;
        // The connection it went out on, counted from 0.
        int connection = 0;
        bool answered = false;
        // The deadline passed while it was in flight.
        bool givenUp = false;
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
    // The request of the connection that waits for its list: not answered, not given up.
    Request* inFlight() {
        for (Request& request : m_requests) {
            if (request.connection == m_connection && !request.answered && !request.givenUp)
                return &request;
        }
        return nullptr;
    }

    // Takes in the list requests the server has received and the lists that came since the last
    // look. Each list answers the request in flight, and each request reached the server only
    // once the one before it on the connection had its list or was given up.
    void sync() {
        // Every list logged before the server is asked answers a request the server names. When
        // no list came while it was asked, every list that came before a request reached it has
        // been looked at too, and the order of the two can be judged.
        for (int attempt = 0;; ++attempt) {
            const qsizetype logged = m_log.size();
            const QList<QJsonObject> received = m_server.frames(type);
            const bool still = m_log.size() == logged;
            if (still || attempt == 8) {
                take(received.size(), logged, still);
                return;
            }
        }
    }
    void take(qsizetype received, qsizetype logged, bool judgeOrder) {
        const qsizetype known = m_requests.size();
        // The server takes the plans in the order they came, one for each request; a request
        // that finds none left (a reload on a new connection) gets the usual reply.
        for (qsizetype i = known; i < received; ++i)
            m_requests.append(
                Request{.number = int(i) + 1,
                        .fate = m_plans.isEmpty() ? QStringLiteral("reply") : m_plans.takeFirst(),
                        .connection = m_connection});
        if (received > known)
            m_waiting = false;
        for (; m_logRead < logged; ++m_logRead) {
            const QJsonObject& frame = m_log.frames()[m_logRead];
            if (frame.value("type") != "memories_list")
                continue;
            const QString id =
                frame.value("memories").toArray().first().toObject().value("id").toString();
            if (m_copyDue && id == version(m_copyDue)) {
                m_copyDue = 0;
                continue;
            }
            Request* request = inFlight();
            QVERIFY2(request, qPrintable("list " + id + " came with no request in flight"));
            QVERIFY2(id == version(request->number),
                     qPrintable("list " + id + " came while " + version(request->number) +
                                " was in flight"));
            request->answered = true;
            m_copyDue = request->fate == "duplicate" ? request->number : 0;
        }
        if (!judgeOrder)
            return;
        for (; m_judged < m_requests.size(); ++m_judged) {
            const Request* before = m_judged > 0 ? &m_requests.at(m_judged - 1) : nullptr;
            if (before && before->connection == m_requests.at(m_judged).connection)
                QVERIFY2(before->answered || before->givenUp,
                         qPrintable(QStringLiteral("request %1 went out while %2 was in flight")
                                        .arg(m_judged + 1)
                                        .arg(before->number)));
        }
    }

    // Asks for the list. With none in flight it goes out at once; else it waits for its turn.
    void load() {
        lastStep = "load";
        if (!m_server.manager().isConnected())
            return;
        sync();
        plan();
        const bool busy = inFlight() != nullptr;
        lastStep += busy ? QStringLiteral(" while one is in flight") : " (" + m_plans.last() + ")";
        const qsizetype before = m_requests.size();
        pane->loadMemories();
        m_settled = false;
        if (busy) {
            m_waiting = true;
            return;
        }
        QVERIFY2(m_server.waitForFrames(type, before + 1), "the load did not go out");
    }

    void goOn() {
        lastStep = "go on";
        const qsizetype from = m_log.size();
        QVERIFY(QTest::qWaitFor([&] { return m_log.size() > from || m_server.server().idle(); },
                                Patience::processMs));
        m_settled = false;
    }

    // Once the server has sent all it will, the clock passes the deadline: only a request whose
    // reply will never come is given up, and the load waiting behind it goes out.
    void deadline() {
        lastStep = "deadline";
        QVERIFY2(settle(), "the server did not settle");
        sync();
        Request* request = inFlight();
        if (request)
            QCOMPARE(request->fate, QStringLiteral("lost"));
        m_server.passDeadline();
        if (request)
            request->givenUp = true;
        m_settled = !m_waiting;
    }

    // A list that waited when the connection dropped is asked for again once it is back.
    void dropAndReconnect() {
        lastStep = "drop and reconnect";
        if (!m_server.manager().isConnected())
            return;
        QVERIFY(m_server.dropConnection());
        sync();
        ++m_connection;
        m_waiting = false;
        m_copyDue = 0;
        QVERIFY(m_server.reconnect());
        m_settled = false;
    }

    LibraryServer& m_server;
    QRandomGenerator m_random;
    ServerMatrix m_matrix;
    FrameLog m_log;
    // The fates planned that no request has taken yet, in order.
    QStringList m_plans;
    // The list requests the server has received over its life, in order.
    QList<Request> m_requests;
    int m_connection = 0;
    // The frames of the log looked at so far.
    qsizetype m_logRead = 0;
    // The requests whose turn has been judged: each went out only once the one before had its
    // list or was given up.
    qsizetype m_judged = 0;
    // The request whose list was sent twice, while its copy is still to come.
    int m_copyDue = 0;
    // A load asked for while a request was in flight has not reached the server yet.
    bool m_waiting = false;
    bool m_settled = false;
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
    // Random sequences of loads whose lists come on their own delays (in the order asked or each
    // as soon as its delay is up), twice, unreadable or never, with the deadline passing and
    // dropped connections between, against a server whose behaviour is drawn from the matrix for
    // the seed: one list request is in flight at a time, the pane shows the last load's own list
    // once it has come, and never reports a list that came as not answered. A fixed table of
    // seeds (see addModelSeeds).
    void randomSequencesShowTheLastLoadsList_data() { addModelSeeds({}, seeds); }
    void randomSequencesShowTheLastLoadsList() {
        QFETCH(quint32, seed);
        std::unique_ptr<LibraryServer> server;
        QVERIFY(startServer(m_dir, server));
        const ServerMatrix matrix = ServerMatrix::draw(seed);
        answerOnOwnTimers(server->server(), server->manager(),
                          matrix.behaviour({QStringLiteral("list_memories")}));
        MemoriesModel model(*server, seed, matrix);
        model.plan();
        MemoriesSettingsView pane(&server->manager());
        pane.resize(PaneHost::paneSize);
        pane.show();
        model.pane = &pane;
        QVERIFY(model.firstLoadWentOut());
        runModel(model, seed, matrix, steps);
    }
};

QTEST_MAIN(MemoriesModelTest)
#include "MemoriesModelTest.moc"
