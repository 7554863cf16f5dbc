#include "LibraryTestSupport.h"

#include "server/MarkedReplies.h"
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

// The memories pane against a model of what it must show. Every list request is answered as the
// model decides when it is sent: with its own list (one memory "v<n>" for the n-th request), with
// an unreadable list, never, or late (held by the fake, with everything after it, until
// released). Each answer ends with a marker (see MarkedReplies). The pane's rule: only the last
// load's reply is shown; an earlier load's reply, which comes while the last one waits or after
// its wait ended, changes nothing shown.
class MemoriesModel {
public:
    enum class Fate { list, unreadable, never, late };

    MemoriesModel(LibraryServer& server, quint32 seed) : m_server(server), m_random(seed) {}

    MemoriesSettingsView* pane = nullptr;
    QString lastStep;

    Fate randomFate() {
        const int roll = m_random.bounded(100);
        return roll < 45   ? Fate::list
               : roll < 60 ? Fate::unreadable
               : roll < 75 ? Fate::never
                           : Fate::late;
    }

    // Sets how the next list request is answered.
    void prepare(Fate fate) {
        m_nextFate = fate;
        QJsonArray steps;
        if (fate == Fate::late) {
            steps = FakeLocalServer::held();
        } else {
            if (const std::optional<QJsonObject> answer = answerOf(fate, m_loads + 1))
                steps.append(QJsonObject{{"send", *answer}});
            m_nextMarker = m_wire.newMarker();
            steps.append(m_wire.markerStep(m_nextMarker));
        }
        m_server.server().setScript(
            QJsonObject{{"replies", QJsonObject{{"list_memories", steps}}}});
    }

    // The pane's list request has reached the server.
    bool recordSent() {
        if (!m_server.waitForFrames("list_memories", m_loads + 1))
            return false;
        m_wire.sent(m_nextFate == Fate::late ? QString() : m_nextMarker,
                    Load{.number = ++m_loads, .fate = m_nextFate});
        m_lastAnswer.reset();
        return true;
    }

    // Waits until the connection has handled every answer that can have come.
    bool settle() { return catchUp(); }

    void step() {
        const bool held = m_wire.held();
        m_heldFor = held ? m_heldFor + 1 : 0;
        const int roll = m_random.bounded(100);
        if (held && (m_heldFor > 5 || roll < 20))
            release();
        else if (roll < 55)
            load();
        else if (roll < 70)
            dropAndReconnect();
        else
            waitForTheDeadline();
        if (!QTest::currentTestFailed())
            QVERIFY2(catchUp(), qPrintable("markers did not come after " + lastStep));
    }

    // The last load's list shows once it has come. Until then the pane shows what it showed
    // before, whatever earlier loads' lists come meanwhile, and once it has stopped waiting it
    // says why it has no newer list.
    void check() {
        QCOMPARE(ids(pane->memories()), m_shown);
        if (m_lastAnswer) {
            QVERIFY(!pane->isLoading());
            QCOMPARE(pane->loadError().isEmpty(), *m_lastAnswer == Fate::list);
        } else if (!pane->isLoading()) {
            QVERIFY(!pane->loadError().isEmpty());
        }
    }

private:
    struct Load {
        int number = 0;
        Fate fate = Fate::list;
        std::optional<Fate> outcome;
    };

    static QString version(int number) { return QStringLiteral("v%1").arg(number); }
    static std::optional<QJsonObject> answerOf(Fate fate, int number) {
        if (fate == Fate::list)
            return memoriesList(QJsonArray{memoryJson(version(number), "Version")});
        if (fate == Fate::unreadable)
            return QJsonObject{{"type", "memories_list"},
                               {"memories", QJsonArray{QJsonObject{{"id", version(number)}}}}};
        return std::nullopt;
    }
    // Applies the lists that have come, as the pane has handled them.
    bool catchUp() {
        return m_wire.catchUp(m_server.manager(), [this](const Load& load) {
            const Fate outcome = load.outcome.value_or(load.fate);
            if (outcome == Fate::never || load.number != m_loads)
                return;
            m_lastAnswer = outcome;
            if (outcome == Fate::list)
                m_shown = QStringList{version(load.number)};
        });
    }

    void load() {
        lastStep = "load";
        if (!m_server.manager().isConnected())
            return;
        prepare(randomFate());
        lastStep += QStringLiteral(" (fate %1)").arg(int(m_nextFate));
        pane->loadMemories();
        QVERIFY2(recordSent(), "the load did not go out");
    }

    void release() {
        lastStep = "release";
        auto* held = m_wire.held();
        if (!held)
            return;
        const int roll = m_random.bounded(3);
        const Fate outcome = roll == 0 ? Fate::list : roll == 1 ? Fate::unreadable : Fate::never;
        lastStep += QStringLiteral(" (outcome %1)").arg(int(outcome));
        QJsonArray steps;
        if (const std::optional<QJsonObject> answer = answerOf(outcome, held->request.number))
            steps.append(QJsonObject{{"send", *answer}});
        held->request.outcome = outcome;
        m_wire.release(*held, steps, m_server.server());
    }

    // A list that waited when the connection dropped is asked for again once it is back.
    void dropAndReconnect() {
        lastStep = "drop and reconnect";
        if (!m_server.manager().isConnected())
            return;
        // What the server sent before the drop has been handled.
        QVERIFY(catchUp());
        QVERIFY(m_server.dropConnection());
        m_wire.clear();
        check();
        prepare(randomFate());
        QVERIFY(m_server.reconnect());
        // The reload, when there is one, was sent as the connection came back.
        if (pane->isLoading())
            QVERIFY2(recordSent(), "the reload did not go out");
    }

    // Whatever waits for its list stops waiting at the deadline.
    void waitForTheDeadline() {
        lastStep = "deadline";
        QVERIFY(QTest::qWaitFor([&] { return !pane->isLoading(); }, Patience::processMs));
    }

    LibraryServer& m_server;
    QRandomGenerator m_random;
    Fate m_nextFate = Fate::list;
    QString m_nextMarker;
    int m_loads = 0;
    int m_heldFor = 0;
    // How the last load's list came, once it has.
    std::optional<Fate> m_lastAnswer;
    // The memories the pane shows: those of the last list that answered the load of its time.
    QStringList m_shown;
    // The list requests whose replies have not reached the model yet.
    MarkedReplies<Load> m_wire;
};

} // namespace

// The memories pane against its model, over a fixed table of seeds.
class MemoriesModelTest : public QObject {
    Q_OBJECT
    // How many seeds CI runs, and how many steps each.
    static constexpr int seeds = 200;
    static constexpr int steps = 30;

    QTemporaryDir m_dir;

private slots:
    // Random sequences of loads whose lists come in order, late, unreadable or never, with dropped
    // connections between: after every step the pane shows the last load's list as soon as it has
    // come, and otherwise what it showed before, with the reason it has nothing newer; an earlier
    // load's list never shows. A fixed table of seeds (see addModelSeeds).
    void randomSequencesShowTheLastLoadsList_data() { addModelSeeds({}, seeds); }
    void randomSequencesShowTheLastLoadsList() {
        QFETCH(quint32, seed);
        const auto report = reportSeedOnFailure(seed);
        // A late reply is released well within its grace: a reply after the grace is dropped.
        std::unique_ptr<LibraryServer> server;
        QVERIFY(startServer(m_dir, server, 150, 600000));
        MemoriesModel model(*server, seed);
        model.prepare(model.randomFate());
        MemoriesSettingsView pane(&server->manager());
        pane.resize(PaneHost::paneSize);
        pane.show();
        model.pane = &pane;
        QVERIFY(model.recordSent());
        // The first load's answer is in before the first step, as every later one's is.
        QVERIFY(model.settle());
        for (int step = 0; step < steps; ++step) {
            model.step();
            if (QTest::currentTestFailed())
                return;
            model.check();
            if (QTest::currentTestFailed()) {
                qWarning("after step %d: %s", step, qPrintable(model.lastStep));
                return;
            }
        }
    }
};

QTEST_MAIN(MemoriesModelTest)
#include "MemoriesModelTest.moc"
