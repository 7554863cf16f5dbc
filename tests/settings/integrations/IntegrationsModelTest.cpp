#include "settings/integrations/MCPSettingsContentView.h"

#include "theme/PlainButton.h"

#include "IntegrationPages.h"
#include "LinkFixture.h"
#include "PaneHost.h"
#include "server/MarkedReplies.h"

#include <QJsonArray>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// The integrations pane against a model of what it must show. The server's catalogue has 35
// integrations per search, whose ids name the search and their place ("git:12"). Every page
// request is answered as the model decides when it is sent: in order, with an error reply, with an
// unreadable frame, never, or late (held by the fake, with everything after it, until released).
// Each request's answer ends with a marker (see MarkedReplies); the connection's own pings come
// and go unseen.
class IntegrationsModel {
public:
    enum class Fate { page, failed, unreadable, never, late };

    IntegrationsModel(LinkFixture& link, quint32 seed) : m_link(link), m_random(seed) {}

    MCPSettingsContentView* pane = nullptr;
    QString lastStep;

    Fate randomFate() {
        const int roll = m_random.bounded(100);
        return roll < 40   ? Fate::page
               : roll < 55 ? Fate::failed
               : roll < 65 ? Fate::unreadable
               : roll < 80 ? Fate::never
                           : Fate::late;
    }

    // Sets how the next page request is answered: the page of `query` at `offset`.
    void prepare(Fate fate, const QString& query = QString(), qint64 offset = 0) {
        m_nextFate = fate;
        QJsonArray steps;
        if (fate == Fate::late) {
            steps = FakeLocalServer::held();
        } else {
            if (const std::optional<QJsonValue> answer = answerOf(fate, query, offset))
                steps.append(*answer);
            m_nextMarker = m_wire.newMarker();
            steps.append(m_wire.markerStep(m_nextMarker));
        }
        m_link.server().setScript(
            QJsonObject{{"replies", QJsonObject{{"list_composio_integrations", steps}}}});
    }

    // The request just sent has reached the server: it is recorded with its place in the stream.
    bool recordSent(const QString& query, qint64 offset, bool newSearch) {
        if (!m_link.waitFor("list_composio_integrations", ++m_sent))
            return false;
        const QJsonObject frame = m_link.sent("list_composio_integrations").last();
        if (frame.value("offset").toInteger() != offset || frame.value("query").toString() != query)
            return false;
        if (newSearch) {
            ++m_listing;
            m_query = query;
            m_pages.clear();
            m_firstAnswered = false;
            m_lastFailed = false;
        }
        m_wire.sent(
            m_nextFate == Fate::late ? QString() : m_nextMarker,
            Request{.listing = m_listing, .query = query, .offset = offset, .fate = m_nextFate});
        return true;
    }

    // Waits until the connection has handled every answer that can have come.
    bool settle() { return catchUp(); }

    void step() {
        // A request is held a few steps at most: a server that is late is not silent for good.
        const bool held = m_wire.held();
        m_heldFor = held ? m_heldFor + 1 : 0;
        const int roll = m_random.bounded(100);
        if (held && m_heldFor > 5)
            release();
        else if (roll < 35)
            search();
        else if (roll < 60)
            loadMore();
        else if (roll < 78)
            release();
        else if (roll < 88)
            dropAndReconnect();
        else
            waitForTheDeadline();
        if (!QTest::currentTestFailed())
            QVERIFY2(catchUp(), qPrintable("markers did not come after " + lastStep));
    }

    // What the pane shows now is the current search's, or says why it cannot be.
    void check() {
        WebSocketManager* link = m_link.manager();
        const auto state = pane->listState();
        if (m_firstAnswered) {
            if (m_lastFailed) {
                QCOMPARE(state, MCPSettingsContentView::ListState::error);
                return;
            }
            QVERIFY2(!link->composioError(), qPrintable(link->composioError().value_or(QString())));
            QCOMPARE(ids(link->composioIntegrations()), expected());
            QVERIFY(state == MCPSettingsContentView::ListState::rows);
        } else if (!link->isLoadingComposio()) {
            // The search's first page did not come: never an empty list or another search's.
            QCOMPARE(state, MCPSettingsContentView::ListState::error);
        }
    }

private:
    struct Request {
        int listing = 0;
        QString query;
        qint64 offset = 0;
        Fate fate = Fate::page;
        // How it was answered, once it has been (late ones: when released).
        std::optional<Fate> outcome;
    };

    static QStringList pageIds(const QString& query, qint64 offset) {
        QStringList ids;
        for (qint64 i = offset; i < qMin<qint64>(offset + 10, total); ++i)
            ids.append((query.isEmpty() ? QStringLiteral("all") : query) + ':' +
                       QString::number(i));
        return ids;
    }
    static std::optional<QJsonValue> answerOf(Fate fate, const QString& query, qint64 offset) {
        if (fate == Fate::page)
            return QJsonObject{
                {"send", page(offset, pageIds(query, offset), total, offset + 10 < total)}};
        if (fate == Fate::failed) {
            QJsonObject failed = page(offset, {}, 0, false);
            failed.insert("error", "Composio is not configured");
            return QJsonObject{{"send", failed}};
        }
        if (fate == Fate::unreadable)
            return QJsonObject{{"raw", QString::fromUtf8(unreadablePage(offset))}};
        return std::nullopt;
    }

    bool catchUp() {
        return m_wire.catchUp(*m_link.manager(),
                              [this](const Request& request) { apply(request); });
    }

    // A reply reaches the pane: the listing that asked takes it, or, for a first page, one with
    // the same search. A failure of a page that is shown already changes nothing.
    void apply(const Request& request) {
        const Fate outcome = request.outcome.value_or(request.fate);
        if (outcome == Fate::never)
            return;
        if (request.listing != m_listing && !(request.offset == 0 && request.query == m_query))
            return;
        if (outcome != Fate::page && m_pages.contains(request.offset))
            return;
        if (request.offset == 0) {
            m_firstAnswered = true;
            m_pages.clear();
        }
        m_lastFailed = outcome != Fate::page;
        if (!m_lastFailed)
            m_pages.insert(request.offset, pageIds(request.query, request.offset));
    }

    QStringList expected() const {
        QStringList ids;
        for (const QStringList& page : m_pages)
            ids += page;
        return ids;
    }
    qint64 nextOffset() const {
        qint64 offset = 0;
        while (m_pages.contains(offset))
            offset += 10;
        return offset;
    }

    void search() {
        static const QStringList searches{"", "git", "mail", "slack"};
        const QString query = searches.at(int(m_random.bounded(searches.size())));
        lastStep = "search \"" + query + "\"";
        if (!m_link.manager()->isConnected())
            return;
        prepare(randomFate(), query, 0);
        lastStep += QStringLiteral(" (fate %1)").arg(int(m_nextFate));
        pane->setSearchText(query);
        pane->fetchIntegrations();
        QVERIFY2(recordSent(query, 0, true), "the search did not go out");
    }

    // Load More, only when the pane offers it.
    void loadMore() {
        lastStep = "Load More";
        PlainButton* button = pane->loadMoreButton();
        if (!m_link.manager()->isConnected() || !button->isVisible() || !button->isEnabled() ||
            !m_firstAnswered || m_lastFailed)
            return;
        const qint64 offset = nextOffset();
        QCOMPARE(m_link.manager()->nextComposioOffset(), offset);
        prepare(randomFate(), m_query, offset);
        lastStep += QStringLiteral(" %1 (fate %2)").arg(offset).arg(int(m_nextFate));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY2(recordSent(m_query, offset, false), "Load More did not go out");
    }

    // The held request is answered now, and what waited behind it follows.
    void release() {
        lastStep = "release";
        auto* held = m_wire.held();
        if (!held)
            return;
        const int roll = m_random.bounded(4);
        const Fate outcome = roll == 0   ? Fate::page
                             : roll == 1 ? Fate::failed
                             : roll == 2 ? Fate::unreadable
                                         : Fate::never;
        lastStep += QStringLiteral(" (outcome %1)").arg(int(outcome));
        QJsonArray steps;
        if (const std::optional<QJsonValue> answer =
                answerOf(outcome, held->request.query, held->request.offset))
            steps.append(*answer);
        held->request.outcome = outcome;
        m_wire.release(*held, steps, m_link.server());
    }

    void dropAndReconnect() {
        lastStep = "drop and reconnect";
        if (!m_link.manager()->isConnected())
            return;
        // What the server sent before the drop has been handled.
        QVERIFY(catchUp());
        QVERIFY(m_link.dropConnection());
        // Nothing on the dropped connection will be answered.
        m_wire.clear();
        check();
        QVERIFY(m_link.reconnect());
        QVERIFY(QTest::qWaitFor([&] { return m_link.sent("update_browser_settings").size() > 0; },
                                Patience::processMs));
    }

    // Whatever waits for its page stops waiting at the deadline.
    void waitForTheDeadline() {
        lastStep = "deadline";
        QVERIFY(QTest::qWaitFor([&] { return !m_link.manager()->isLoadingComposio(); },
                                Patience::processMs));
    }

    static constexpr qint64 total = 35;
    LinkFixture& m_link;
    QRandomGenerator m_random;
    Fate m_nextFate = Fate::page;
    QString m_nextMarker;
    int m_heldFor = 0;
    int m_sent = 0;
    int m_listing = 0;
    QString m_query;
    bool m_firstAnswered = false;
    bool m_lastFailed = false;
    QMap<qint64, QStringList> m_pages;
    // The page requests whose replies have not reached the model yet.
    MarkedReplies<Request> m_wire;
};

} // namespace

// The integrations pane against its model, over a fixed table of seeds.
class IntegrationsModelTest : public QObject {
    Q_OBJECT
    // How many seeds CI runs, and how many steps each.
    static constexpr int seeds = 200;
    static constexpr int steps = 30;

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { SettingsStore::useFile(m_dir.filePath("settings.ini")); }

    // Random sequences of searches and Load More whose replies come in order, late, unreadable,
    // as errors or never, with dropped connections between: after every step the pane shows the
    // current search's pages, or says why it cannot, and a reply to the current search shows as
    // soon as it comes. A fixed table of seeds (see addModelSeeds).
    void randomSequencesShowOnlyTheCurrentSearch_data() { addModelSeeds({}, seeds); }
    void randomSequencesShowOnlyTheCurrentSearch() {
        QFETCH(quint32, seed);
        const auto report = reportSeedOnFailure(seed);
        // A late reply is released well within its grace: a reply after the grace is dropped.
        LinkFixture link;
        QVERIFY(link.start(150, 600000));
        IntegrationsModel model(link, seed);
        model.prepare(model.randomFate());
        auto* pane = new MCPSettingsContentView(link.manager());
        pane->setSearchDelay(24 * 3600 * 1000); // searches are started by the model
        PaneHost host(pane);
        host.show();
        model.pane = pane;
        QVERIFY(model.recordSent(QString(), 0, true));
        // The first request's answer is in before the first step, as every later one's is.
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

QTEST_MAIN(IntegrationsModelTest)
#include "IntegrationsModelTest.moc"
