#include "settings/integrations/MCPSettingsContentView.h"

#include "theme/PlainButton.h"

#include "IntegrationPages.h"
#include "LinkFixture.h"
#include "PaneHost.h"
#include "settings/library/ListTurns.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The integrations pane against a model of what it must show, on a local server that answers
// each page request on a delay of its own, in the order asked or each as soon as its delay is up
// (its behaviour drawn from the matrix for the seed). The server's catalogue has 35 integrations
// per search, whose ids name the search and their place ("git:12"). Each page request the server
// receives takes the next plan the model made (the usual reply when none is left): its page, the
// page twice, an error reply, an unreadable page, or nothing. The model searches (also while a
// request is in flight), loads more when the pane offers it, lets the server go on, moves the
// clock past the deadline once the server has sent all it will, and drops the connection.
//
// What must hold, however the pages fall between the steps:
// - one page request in flight: a request reaches the server only once the one before it on the
//   connection has its page or was given up, so every page that comes answers the request in
//   flight (but the copy of a page sent twice), and a request with none in flight goes out at
//   once;
// - only pages that came show;
// - once the server has sent all it will and no search waits, for the last search: its own first
//   page and the further pages of it that came, in order, with no error; the error of a page that
//   failed or could not be read; when its first page never came, the spinner until the deadline
//   has passed and then "did not answer".
class IntegrationsModel {
public:
    IntegrationsModel(LinkFixture& link, quint32 seed, const ServerMatrix& matrix)
        : m_link(link), m_random(seed), m_matrix(matrix), m_log(*link.manager()) {}

    MCPSettingsContentView* pane = nullptr;
    QString lastStep;

    // Plans the reply to the next page request the server receives.
    void plan() {
        static const QStringList fates{"reply",  "reply",      "reply", "duplicate",
                                       "failed", "unreadable", "lost"};
        const QString fate = fates.at(int(m_random.bounded(fates.size())));
        m_plans.append(fate);
        m_link.server().plan(
            type, QJsonObject{{"delayMs", m_matrix.listDelayMs + int(m_random.bounded(4)) * 30},
                              {"fate", fate}});
    }
    // The pane's first request, with none in flight, reaches the server.
    bool firstPageAsked() {
        if (!m_link.waitFor(type, 1))
            return false;
        sync();
        return !QTest::currentTestFailed();
    }

    void step() {
        const int roll = m_random.bounded(100);
        if (roll < 30) {
            search();
        } else if (roll < 48) {
            loadMore();
        } else if (roll < 66) {
            goOn();
        } else if (roll < 74) {
            deadline();
        } else if (roll < 92) {
            lastStep = "settle";
            QVERIFY2(settle(), "the server did not settle");
        } else {
            dropAndReconnect();
        }
    }

    bool settle() {
        if (!settleLists(m_link.server(), *m_link.manager()))
            return false;
        m_settled = true;
        return true;
    }

    void check() {
        sync();
        if (QTest::currentTestFailed())
            return;
        WebSocketManager* link = m_link.manager();
        const QStringList rows = ids(link->composioIntegrations());
        // Only pages that came show.
        for (const QString& id : rows)
            QVERIFY2(came().contains(id), qPrintable(id));
        const qsizetype first = lastSearch();
        if (!m_settled || first < 0)
            return;
        // The newest search waits behind a request whose page will never come.
        if (m_waiting) {
            QVERIFY(link->isLoadingComposio());
            return;
        }
        const Request& search = m_requests.at(first);
        const QList<Request> further = m_requests.mid(first + 1);
        const Request& last = further.isEmpty() ? search : further.last();
        const auto state = pane->listState();
        const QString error = link->composioError().value_or(QString());
        QCOMPARE(link->isLoadingComposio(), last.fate == "lost" && !last.givenUp);
        if (search.fate == "reply" || search.fate == "duplicate") {
            // Its first page and the further pages that came, in order, none missing.
            const qsizetype pages =
                1 + std::count_if(further.begin(), further.end(), [](const Request& request) {
                    return request.fate == "reply" || request.fate == "duplicate";
                });
            QCOMPARE(rows, pageIds(search.query, 0, qMin(pages * 10, total)));
            if (&last != &search && (last.fate == "failed" || last.fate == "unreadable")) {
                QCOMPARE(state, MCPSettingsContentView::ListState::error);
                QVERIFY2(!error.contains(notAnswered), qPrintable(error));
            } else {
                QVERIFY2(error.isEmpty(), qPrintable(error));
                QCOMPARE(state, MCPSettingsContentView::ListState::rows);
            }
        } else if (search.fate == "failed" || search.fate == "unreadable") {
            QCOMPARE(state, MCPSettingsContentView::ListState::error);
            QVERIFY2(!error.contains(notAnswered), qPrintable(error));
            QVERIFY(rows.isEmpty());
        } else if (search.givenUp) {
            QCOMPARE(state, MCPSettingsContentView::ListState::error);
            QVERIFY2(error.contains(notAnswered), qPrintable(error));
        }
    }

private:
    static inline const QString type = QStringLiteral("list_composio_integrations");
    static inline const QString notAnswered = QStringLiteral("did not answer");
    static constexpr qint64 total = 35;

    // A page request the server received.
    struct Request {
        QString query;
        qint64 offset = 0;
        QString fate;
        // The connection it went out on, counted from 0.
        int connection = 0;
        bool answered = false;
        // The deadline passed while it was in flight.
        bool givenUp = false;
    };

    // The ids of a search's catalogue from `from` up to `to`.
    static QStringList pageIds(const QString& query, qint64 from, qint64 to) {
        QStringList ids;
        for (qint64 i = from; i < to; ++i)
            ids.append((query.isEmpty() ? QStringLiteral("all") : query) + ':' +
                       QString::number(i));
        return ids;
    }
    static QString describe(const Request& request) {
        return QStringLiteral("\"%1\" at %2").arg(request.query).arg(request.offset);
    }
    // Whether a page that came answers the request: its offset, and its entries or its error.
    static bool answers(const QJsonObject& frame, const Request& request) {
        if (frame.value("offset").toInteger() != request.offset)
            return false;
        if (request.fate == "failed")
            return frame.contains("error");
        const QJsonObject entry = frame.value("integrations").toArray().first().toObject();
        return entry.value("id") == pageIds(request.query, request.offset, request.offset + 1)[0];
    }
    // The last search on the connection: the index of its first page request, or -1.
    qsizetype lastSearch() const {
        for (qsizetype i = m_requests.size() - 1; i >= 0; --i) {
            if (m_requests.at(i).connection != m_connection)
                return -1;
            if (m_requests.at(i).offset == 0)
                return i;
        }
        return -1;
    }
    // The ids of every readable page that came.
    QSet<QString> came() const {
        QSet<QString> ids;
        for (const QJsonObject& frame : m_log.frames()) {
            if (frame.value("type") != "composio_integrations")
                continue;
            const QJsonArray items = frame.value("integrations").toArray();
            if (items.first().toObject().value("name").isString())
                for (const QJsonValue item : items)
                    ids.insert(item.toObject().value("id").toString());
        }
        return ids;
    }
    // The request of the connection that waits for its page: not answered, not given up.
    Request* inFlight() {
        for (Request& request : m_requests) {
            if (request.connection == m_connection && !request.answered && !request.givenUp)
                return &request;
        }
        return nullptr;
    }

    // Takes in the page requests the server has received and the pages that came since the last
    // look. Each page answers the request in flight, and each request reached the server only
    // once the one before it on the connection had its page or was given up.
    void sync() {
        // Every page logged before the server is asked answers a request the server names. When
        // no page came while it was asked, every page that came before a request reached it has
        // been looked at too, and the order of the two can be judged.
        for (int attempt = 0;; ++attempt) {
            const qsizetype logged = m_log.size();
            const QList<QJsonObject> received = m_link.sent(type);
            const bool still = m_log.size() == logged;
            if (still || attempt == 8) {
                take(received, logged, still);
                return;
            }
        }
    }
    void take(const QList<QJsonObject>& received, qsizetype logged, bool judgeOrder) {
        const qsizetype known = m_requests.size();
        // The server takes the plans in the order they came, one for each request; a request
        // that finds none left gets the usual reply.
        for (qsizetype i = known; i < received.size(); ++i)
            m_requests.append(
                Request{.query = received.at(i).value("query").toString(),
                        .offset = received.at(i).value("offset").toInteger(),
                        .fate = m_plans.isEmpty() ? QStringLiteral("reply") : m_plans.takeFirst(),
                        .connection = m_connection});
        if (received.size() > known)
            m_waiting = false;
        for (; m_logRead < logged; ++m_logRead) {
            const QJsonObject& frame = m_log.frames()[m_logRead];
            if (frame.value("type") != "composio_integrations")
                continue;
            const qint64 offset = frame.value("offset").toInteger();
            if (m_copyDue >= 0 && answers(frame, m_requests.at(m_copyDue))) {
                m_copyDue = -1;
                continue;
            }
            Request* request = inFlight();
            QVERIFY2(request, qPrintable(QStringLiteral("a page at %1 came with no request in "
                                                        "flight")
                                             .arg(offset)));
            QVERIFY2(answers(frame, *request),
                     qPrintable(QStringLiteral("a page at %1 came while %2 was in flight")
                                    .arg(offset)
                                    .arg(describe(*request))));
            request->answered = true;
            m_copyDue = request->fate == "duplicate" ? request - m_requests.data() : -1;
        }
        if (!judgeOrder)
            return;
        for (; m_judged < m_requests.size(); ++m_judged) {
            const Request* before = m_judged > 0 ? &m_requests.at(m_judged - 1) : nullptr;
            if (before && before->connection == m_requests.at(m_judged).connection)
                QVERIFY2(
                    before->answered || before->givenUp,
                    qPrintable(QStringLiteral("%1 went out while %2 was in flight")
                                   .arg(describe(m_requests.at(m_judged)), describe(*before))));
        }
    }

    // Asks for the first page of a search: at once with none in flight, else in its turn.
    void ask(const std::function<void()>& asking) {
        sync();
        plan();
        const bool busy = inFlight() != nullptr;
        lastStep += busy ? QStringLiteral(" while one is in flight")
                         : QStringLiteral(" (%1)").arg(m_plans.last());
        const qsizetype before = m_requests.size();
        asking();
        m_settled = false;
        if (busy) {
            m_waiting = true;
            return;
        }
        QVERIFY2(m_link.waitFor(type, int(before) + 1), "the request did not go out");
    }

    void search() {
        static const QStringList searches{"", "git", "mail", "slack"};
        const QString query = searches.at(int(m_random.bounded(searches.size())));
        lastStep = "search \"" + query + "\"";
        if (!m_link.manager()->isConnected())
            return;
        ask([&] {
            pane->setSearchText(query);
            pane->fetchIntegrations();
        });
    }

    // Load More, only when the pane offers it.
    void loadMore() {
        lastStep = "Load More";
        PlainButton* button = pane->loadMoreButton();
        if (!m_link.manager()->isConnected() || !button->isVisible() || !button->isEnabled())
            return;
        lastStep += QStringLiteral(" %1").arg(m_link.manager()->nextComposioOffset());
        ask([&] { QTest::mouseClick(button, Qt::LeftButton); });
    }

    void goOn() {
        lastStep = "go on";
        const qsizetype from = m_log.size();
        QVERIFY(QTest::qWaitFor([&] { return m_log.size() > from || m_link.server().idle(); },
                                Patience::processMs));
        m_settled = false;
    }

    // Once the server has sent all it will, the clock passes the deadline: only a request whose
    // page will never come is given up, and the request waiting behind it goes out.
    void deadline() {
        lastStep = "deadline";
        QVERIFY2(settle(), "the server did not settle");
        sync();
        Request* request = inFlight();
        if (request)
            QCOMPARE(request->fate, QStringLiteral("lost"));
        m_link.passDeadline();
        if (request)
            request->givenUp = true;
        m_settled = !m_waiting;
    }

    void dropAndReconnect() {
        lastStep = "drop and reconnect";
        if (!m_link.manager()->isConnected())
            return;
        QVERIFY(m_link.dropConnection());
        sync();
        ++m_connection;
        m_waiting = false;
        m_copyDue = -1;
        QVERIFY(m_link.reconnect());
        m_settled = false;
    }

    LinkFixture& m_link;
    QRandomGenerator m_random;
    ServerMatrix m_matrix;
    FrameLog m_log;
    // The fates planned that no request has taken yet, in order.
    QStringList m_plans;
    // The page requests the server has received over its life, in order.
    QList<Request> m_requests;
    int m_connection = 0;
    // The frames of the log looked at so far.
    qsizetype m_logRead = 0;
    // The requests whose turn has been judged: each went out only once the one before had its
    // page or was given up.
    qsizetype m_judged = 0;
    // The request whose page was sent twice, while its copy is still to come; -1 for none.
    qsizetype m_copyDue = -1;
    // A request asked for while another was in flight has not reached the server yet.
    bool m_waiting = false;
    bool m_settled = false;
};

} // namespace

// The integrations pane against its model, over a fixed table of seeds.
class IntegrationsModelTest : public QObject {
    Q_OBJECT
    // How many seeds CI runs, and how many steps each.
    static constexpr int seeds = 200;
    static constexpr int steps = 24;

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { SettingsStore::useFile(m_dir.filePath("settings.ini")); }

    // Against a server that answers each page request on its own delay, in the order asked or
    // each as soon as its delay is up, pongs at once or never, and may lose a page, send one
    // twice, or send one of itself: a search waits while a page request is in flight, the pages
    // come in the order their requests reached the server, and once every page has come the pane
    // shows the last search's own page, and never reports a page that came as not answered.
    void searchesHoldAgainstAServerThatHandlesEachMessageOnItsOwn_data() {
        QTest::addColumn<QString>("pong");
        QTest::addColumn<QString>("order");
        // The searches after the pane's first listing, and the plans of the requests that reach
        // the server.
        QTest::addColumn<QStringList>("searches");
        QTest::addColumn<QJsonArray>("plans");
        // Each search is asked for once the one before has its page, or has been given up.
        QTest::addColumn<bool>("oneAfterTheOther");
        // Once the last search has its page, the server sends a page of itself.
        QTest::addColumn<bool>("unasked");
        const auto plan = [](int delayMs, const QString& fate = QStringLiteral("reply")) {
            return QJsonObject{{"delayMs", delayMs}, {"fate", fate}};
        };
        const QStringList gitThenMail{"git", "mail"};
        for (const QString order : {"asked", "own"}) {
            const QString answered =
                order == "own" ? QStringLiteral("each on its own") : QStringLiteral("in order");
            QTest::addRow("git, then mail; each page 800 ms, %s; pongs at once",
                          qPrintable(answered))
                << "now" << order << gitThenMail << QJsonArray{plan(800), plan(800)} << false
                << false;
            QTest::addRow("git, then mail; pages 300 and 100 ms, %s", qPrintable(answered))
                << "now" << order << gitThenMail << QJsonArray{plan(300), plan(100)} << false
                << false;
            QTest::addRow("git, then mail while git's waits; pages 800 and 0 ms, %s",
                          qPrintable(answered))
                << "now" << order << gitThenMail << QJsonArray{plan(800), plan(0)} << false
                << false;
            QTest::addRow("git, mail, slack; pages 800 and 0 ms, %s", qPrintable(answered))
                << "now" << order << QStringList{"git", "mail", "slack"}
                << QJsonArray{plan(800), plan(0), plan(0)} << false << false;
            QTest::addRow("a lost page, pongs never, three searches after it, %s",
                          qPrintable(answered))
                << "never" << order << QStringList{"git", "mail", "slack", "git"}
                << QJsonArray{plan(0, "lost"), plan(0), plan(0), plan(0)} << true << false;
            QTest::addRow("a lost page, pongs never, the next search at once, %s",
                          qPrintable(answered))
                << "never" << order << gitThenMail << QJsonArray{plan(0, "lost"), plan(0)} << false
                << false;
            QTest::addRow("a page sent twice, then the next search, %s", qPrintable(answered))
                << "now" << order << gitThenMail << QJsonArray{plan(200, "duplicate"), plan(0)}
                << false << false;
            QTest::addRow("a page the server sends of itself, %s", qPrintable(answered))
                << "now" << order << gitThenMail << QJsonArray{plan(0), plan(400)} << false << true;
        }
    }
    void searchesHoldAgainstAServerThatHandlesEachMessageOnItsOwn() {
        QFETCH(QString, pong);
        QFETCH(QString, order);
        QFETCH(QStringList, searches);
        QFETCH(QJsonArray, plans);
        QFETCH(bool, oneAfterTheOther);
        QFETCH(bool, unasked);
        LinkFixture link;
        QVERIFY(link.start());
        WebSocketManager& manager = *link.manager();
        answerOnOwnTimers(link.server(), manager,
                          QJsonObject{{"pong", pong},
                                      {"lists", QJsonObject{{"list_composio_integrations",
                                                             QJsonObject{{"order", order}}}}}});
        FrameLog log(manager);
        auto* pane = new MCPSettingsContentView(link.manager());
        pane->setSearchDelay(24 * 3600 * 1000); // the test starts the searches
        PaneHost host(pane);
        host.show();
        QVERIFY(link.waitFor("list_composio_integrations", 1));
        QVERIFY(settleLists(link.server(), manager));
        for (const QJsonValue plan : plans)
            link.server().plan(QStringLiteral("list_composio_integrations"), plan.toObject());
        const auto firstPage = [](const QString& search) {
            QStringList ids;
            for (int i = 0; i < 10; ++i)
                ids.append(search + ':' + QString::number(i));
            return ids;
        };
        // A page that will never come is given up at its deadline, and what waited goes out.
        const auto settleAll = [&] {
            return settleLists(link.server(), manager) &&
                   (link.passDeadline(), settleLists(link.server(), manager));
        };
        for (qsizetype i = 0; i < searches.size(); ++i) {
            if (oneAfterTheOther && i > 0) {
                QVERIFY(settleAll());
                if (i > 1)
                    QCOMPARE(ids(manager.composioIntegrations()), firstPage(searches[i - 1]));
            }
            pane->setSearchText(searches[i]);
            pane->fetchIntegrations();
        }
        QVERIFY(settleAll());
        // One request in flight: each page came before the next request reached the server.
        QCOMPARE(pagesIn(log), pagesFor(link.sent("list_composio_integrations"), plans, 1));
        if (unasked) {
            link.server().send(page(0, {"x:0", "x:1"}, 2, false));
            QVERIFY(settleAll());
        }
        QCOMPARE(ids(manager.composioIntegrations()), firstPage(searches.last()));
        QVERIFY2(!manager.composioError(), qPrintable(manager.composioError().value_or(QString())));
        QVERIFY(!manager.isLoadingComposio());
        QCOMPARE(pane->listState(), MCPSettingsContentView::ListState::rows);
    }

    // Random sequences of searches and Load More whose pages come on their own delays (in the
    // order asked or each as soon as its delay is up), twice, as errors, unreadable or never, with
    // the deadline passing and dropped connections between, against a server whose behaviour is
    // drawn from the matrix for the seed: one page request is in flight at a time, the pane shows
    // the last search's own pages once they have come, and never reports a page that came as not
    // answered. A fixed table of seeds (see addModelSeeds).
    void randomSequencesShowOnlyTheCurrentSearch_data() {
        addModelSeeds({424461853, 3971947429, 2004296803, 931104808, 1988287968, 418942020,
                       2990446313, 410828553, 610329535, 3761824240},
                      seeds);
    }
    void randomSequencesShowOnlyTheCurrentSearch() {
        QFETCH(quint32, seed);
        LinkFixture link;
        QVERIFY(link.start());
        const ServerMatrix matrix = ServerMatrix::draw(seed);
        answerOnOwnTimers(link.server(), *link.manager(),
                          matrix.behaviour({QStringLiteral("list_composio_integrations")}));
        IntegrationsModel model(link, seed, matrix);
        model.plan();
        auto* pane = new MCPSettingsContentView(link.manager());
        pane->setSearchDelay(24 * 3600 * 1000); // searches are started by the model
        PaneHost host(pane);
        host.show();
        model.pane = pane;
        QVERIFY(model.firstPageAsked());
        runModel(model, seed, matrix, steps);
    }
};

QTEST_MAIN(IntegrationsModelTest)
#include "IntegrationsModelTest.moc"
