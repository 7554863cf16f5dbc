#include "settings/integrations/MCPSettingsContentView.h"

#include "theme/PlainButton.h"

#include "IntegrationPages.h"
#include "LinkFixture.h"
#include "PaneHost.h"
#include "server/ModelDriver.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The integrations pane against a model of what it must show, on a local server that answers
// each page request on a delay of its own and in the order asked (its behaviour drawn from the
// matrix for the seed). The server's catalogue has 35 integrations per search, whose ids name the
// search and their place ("git:12"). Each request is answered as the model plans it when it goes
// out: with its page, twice, with an error reply, with an unreadable frame, or never. The model
// searches (also while a search waits), loads more when the pane offers it, lets the server go on,
// waits for the deadline and drops the connection.
//
// What the pane must show once the server is idle, for the last search:
// - when its own first page came: its rows, that search's only, in order, with the further pages
//   of it that came, and no error;
// - when its own first page failed or could not be read: the error, unless a first page of the
//   same search came after it was asked;
// - when its own first page never came: no error of a page that did not come if any first page
//   came after it was asked, and otherwise that error once the deadline has passed.
class IntegrationsModel {
public:
    IntegrationsModel(LinkFixture& link, quint32 seed, const ServerMatrix& matrix)
        : m_link(link), m_random(seed), m_matrix(matrix), m_log(*link.manager()) {}

    MCPSettingsContentView* pane = nullptr;
    QString lastStep;

    void plan() {
        static const QStringList fates{"reply",  "reply",      "reply", "duplicate",
                                       "failed", "unreadable", "lost"};
        m_nextFate = fates.at(int(m_random.bounded(fates.size())));
        m_link.server().plan(
            QStringLiteral("list_composio_integrations"),
            QJsonObject{{"delayMs", m_matrix.listDelayMs + int(m_random.bounded(4)) * 30},
                        {"fate", m_nextFate}});
    }
    // The request just sent, when the log stood at `logAt`, has reached the server.
    bool recordSent(const QString& query, qint64 offset, qsizetype logAt) {
        if (!m_link.waitFor("list_composio_integrations", ++m_sent))
            return false;
        const QJsonObject frame = m_link.sent("list_composio_integrations").last();
        if (frame.value("offset").toInteger() != offset || frame.value("query").toString() != query)
            return false;
        if (offset == 0)
            ++m_listing;
        m_requests.append(Request{.listing = m_listing,
                                  .query = query,
                                  .offset = offset,
                                  .fate = m_nextFate,
                                  .logAt = logAt});
        return true;
    }

    void step() {
        const int roll = m_random.bounded(100);
        if (roll < 30)
            search();
        else if (roll < 48)
            loadMore();
        else if (roll < 66)
            goOn();
        else if (roll < 74)
            deadline();
        else if (roll < 92)
            QVERIFY2(settle(), "the server did not settle");
        else
            dropAndReconnect();
    }

    bool settle() {
        if (!::settle(m_link.server(), *m_link.manager()))
            return false;
        m_settled = true;
        return true;
    }

    void check() {
        WebSocketManager* link = m_link.manager();
        const QStringList rows = ids(link->composioIntegrations());
        // Only pages that came show.
        for (const QString& id : rows)
            QVERIFY2(came().contains(id), qPrintable(id));
        const Request* search = lastSearch();
        if (!m_settled || !search || search->dropped)
            return;
        const auto state = pane->listState();
        // A further page of the search that failed says so.
        const bool furtherFailed =
            std::any_of(m_requests.begin(), m_requests.end(), [&](const Request& request) {
                return request.listing == search->listing && request.offset > 0 &&
                       (request.fate == "failed" || request.fate == "unreadable");
            });
        if (search->fate == "reply" || search->fate == "duplicate") {
            if (!furtherFailed) {
                QCOMPARE(state, MCPSettingsContentView::ListState::rows);
                QVERIFY2(!link->composioError(),
                         qPrintable(link->composioError().value_or(QString())));
            }
            QCOMPARE(rows.mid(0, 10), pageIds(search->query, 0));
            // Its further pages that came, in order, none missing before the last.
            qint64 offset = 10;
            while (offset < rows.size()) {
                QCOMPARE(rows.mid(offset, 10), pageIds(search->query, offset));
                offset += 10;
            }
            for (const Request& request : m_requests) {
                if (request.listing == search->listing && request.offset > 0 && !request.dropped &&
                    (request.fate == "reply" || request.fate == "duplicate"))
                    QVERIFY2(rows.contains(pageIds(search->query, request.offset).first()),
                             qPrintable(QString::number(request.offset)));
            }
        } else if (search->fate == "failed" || search->fate == "unreadable") {
            // Unless a page of the search came after all (the same first page standing in, or a
            // further page asked for while another search's page stood in).
            const bool furtherAsked =
                std::any_of(m_requests.begin(), m_requests.end(), [&](const Request& request) {
                    return request.listing == search->listing && request.offset > 0;
                });
            if (!firstPageOfSince(search->query, search->logAt) && !furtherAsked)
                QCOMPARE(state, MCPSettingsContentView::ListState::error);
        } else if (firstPagesSince(search->logAt) > 0) {
            QVERIFY2(link->composioError().value_or(QString()).indexOf("did not answer") < 0,
                     qPrintable(link->composioError().value_or(QString())));
        } else if (!link->isLoadingComposio()) {
            QCOMPARE(state, MCPSettingsContentView::ListState::error);
        }
    }

private:
    struct Request {
        int listing = 0;
        QString query;
        qint64 offset = 0;
        QString fate;
        qsizetype logAt = 0;
        bool dropped = false;
    };

    static constexpr qint64 total = 35;
    static QStringList pageIds(const QString& query, qint64 offset) {
        QStringList ids;
        for (qint64 i = offset; i < qMin<qint64>(offset + 10, total); ++i)
            ids.append((query.isEmpty() ? QStringLiteral("all") : query) + ':' +
                       QString::number(i));
        return ids;
    }
    const Request* lastSearch() const {
        for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it) {
            if (it->offset == 0)
                return &*it;
        }
        return nullptr;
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
    qsizetype firstPagesSince(qsizetype at) const {
        qsizetype count = 0;
        for (qsizetype i = at; i < m_log.size(); ++i) {
            const QJsonObject& frame = m_log.frames()[i];
            count += frame.value("type") == "composio_integrations" &&
                     frame.value("offset").toInteger() == 0;
        }
        return count;
    }
    // A readable first page of the search came after `at`.
    bool firstPageOfSince(const QString& query, qsizetype at) const {
        for (qsizetype i = at; i < m_log.size(); ++i) {
            const QJsonObject& frame = m_log.frames()[i];
            const QJsonObject first = frame.value("integrations").toArray().first().toObject();
            if (frame.value("type") == "composio_integrations" &&
                frame.value("offset").toInteger() == 0 && first.value("name").isString() &&
                first.value("id") == pageIds(query, 0).first())
                return true;
        }
        return false;
    }

    void search() {
        static const QStringList searches{"", "git", "mail", "slack"};
        const QString query = searches.at(int(m_random.bounded(searches.size())));
        lastStep = "search \"" + query + "\"";
        if (!m_link.manager()->isConnected())
            return;
        plan();
        lastStep += " (" + m_nextFate + ")";
        const qsizetype logAt = m_log.size();
        pane->setSearchText(query);
        pane->fetchIntegrations();
        m_settled = false;
        QVERIFY2(recordSent(query, 0, logAt), "the search did not go out");
    }

    // Load More, only when the pane offers it.
    void loadMore() {
        lastStep = "Load More";
        PlainButton* button = pane->loadMoreButton();
        const Request* search = lastSearch();
        if (!m_link.manager()->isConnected() || !button->isVisible() || !button->isEnabled() ||
            !search)
            return;
        const qint64 offset = m_link.manager()->nextComposioOffset();
        plan();
        lastStep += QStringLiteral(" %1 (%2)").arg(offset).arg(m_nextFate);
        const qsizetype logAt = m_log.size();
        QTest::mouseClick(button, Qt::LeftButton);
        m_settled = false;
        QVERIFY2(recordSent(search->query, offset, logAt), "Load More did not go out");
    }

    void goOn() {
        lastStep = "go on";
        const qsizetype from = m_log.size();
        QVERIFY(QTest::qWaitFor([&] { return m_log.size() > from || m_link.server().idle(); },
                                Patience::processMs));
        m_settled = false;
    }

    // Whatever waits for its page stops waiting at the deadline.
    void deadline() {
        lastStep = "deadline";
        QVERIFY(QTest::qWaitFor([&] { return !m_link.manager()->isLoadingComposio(); },
                                Patience::processMs));
    }

    void dropAndReconnect() {
        lastStep = "drop and reconnect";
        if (!m_link.manager()->isConnected())
            return;
        QVERIFY(m_link.dropConnection());
        for (Request& request : m_requests)
            request.dropped = true;
        QVERIFY(m_link.reconnect());
        m_settled = false;
    }

    LinkFixture& m_link;
    QRandomGenerator m_random;
    ServerMatrix m_matrix;
    FrameLog m_log;
    QString m_nextFate;
    int m_sent = 0;
    int m_listing = 0;
    bool m_settled = false;
    QList<Request> m_requests;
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

    // Against a server that answers each page request on its own delay, in the order asked,
    // pongs at once or never, and may lose a page, send one twice, or send one of itself: once
    // every page has come, the pane shows the last search's own page, never reports a page that
    // came as not answered, and never drops the last search's own page.
    void searchesHoldAgainstAServerThatHandlesEachMessageOnItsOwn_data() {
        QTest::addColumn<QString>("pong");
        // The searches after the pane's first listing, and their pages' plans.
        QTest::addColumn<QStringList>("searches");
        QTest::addColumn<QJsonArray>("plans");
        // Each search goes out once the one before has its page (or never will).
        QTest::addColumn<bool>("oneAfterTheOther");
        // While the last search waits, the server sends a page of itself.
        QTest::addColumn<bool>("unasked");
        const auto plan = [](int delayMs, const QString& fate = QStringLiteral("reply")) {
            return QJsonObject{{"delayMs", delayMs}, {"fate", fate}};
        };
        const QStringList gitThenMail{"git", "mail"};
        QTest::newRow("git, then mail; each page 800 ms; pongs at once")
            << "now" << gitThenMail << QJsonArray{plan(800), plan(800)} << false << false;
        QTest::newRow("git, then mail; pages 300 and 100 ms")
            << "now" << gitThenMail << QJsonArray{plan(300), plan(100)} << false << false;
        QTest::newRow("git, then mail; pages 100 and 50 ms")
            << "now" << gitThenMail << QJsonArray{plan(100), plan(50)} << false << false;
        QTest::newRow("a lost page, pongs never, three searches after it")
            << "never" << QStringList{"git", "mail", "slack", "git"}
            << QJsonArray{plan(0, "lost"), plan(0), plan(0), plan(0)} << true << false;
        QTest::newRow("a lost page, pongs never, the next search at once")
            << "never" << gitThenMail << QJsonArray{plan(0, "lost"), plan(0)} << false << false;
        QTest::newRow("a page sent twice, then the next search")
            << "now" << gitThenMail << QJsonArray{plan(200, "duplicate"), plan(0)} << false
            << false;
        QTest::newRow("a page the server sends of itself while the last search waits")
            << "now" << gitThenMail << QJsonArray{plan(0), plan(400)} << false << true;
    }
    void searchesHoldAgainstAServerThatHandlesEachMessageOnItsOwn() {
        QFETCH(QString, pong);
        QFETCH(QStringList, searches);
        QFETCH(QJsonArray, plans);
        QFETCH(bool, oneAfterTheOther);
        QFETCH(bool, unasked);
        // Every page comes well within its deadline, except the lost one.
        LinkFixture link;
        QVERIFY(link.start(5000, 5000));
        link.server().setBehaviour(QJsonObject{
            {"pong", pong}, {"lists", QJsonObject{{"list_composio_integrations", QJsonObject()}}}});
        auto* pane = new MCPSettingsContentView(link.manager());
        pane->setSearchDelay(24 * 3600 * 1000); // the test starts the searches
        PaneHost host(pane);
        host.show();
        QVERIFY(link.waitFor("list_composio_integrations", 1));
        QVERIFY(settle(link.server(), *link.manager()));
        for (const QJsonValue plan : plans)
            link.server().plan(QStringLiteral("list_composio_integrations"), plan.toObject());
        const auto firstPage = [](const QString& search) {
            QStringList ids;
            for (int i = 0; i < 10; ++i)
                ids.append(search + ':' + QString::number(i));
            return ids;
        };
        for (qsizetype i = 0; i < searches.size(); ++i) {
            if (oneAfterTheOther && i > 0) {
                QVERIFY(settle(link.server(), *link.manager()));
                if (i > 1)
                    QCOMPARE(ids(link.manager()->composioIntegrations()),
                             firstPage(searches[i - 1]));
            }
            pane->setSearchText(searches[i]);
            pane->fetchIntegrations();
            QVERIFY(link.waitFor("list_composio_integrations", int(i) + 2));
        }
        if (unasked)
            link.server().send(page(0, {"x:0", "x:1"}, 2, false));
        QVERIFY(settle(link.server(), *link.manager()));
        QCOMPARE(ids(link.manager()->composioIntegrations()), firstPage(searches.last()));
        QVERIFY2(!link.manager()->composioError(),
                 qPrintable(link.manager()->composioError().value_or(QString())));
        QVERIFY(!link.manager()->isLoadingComposio());
        QCOMPARE(pane->listState(), MCPSettingsContentView::ListState::rows);
    }

    // Random sequences of searches and Load More whose pages come on their own delays, in order,
    // twice, as errors, unreadable or never, with the deadline passing and dropped connections
    // between, against a server whose behaviour is drawn from the matrix for the seed: the pane
    // shows the last search's own pages once they have come, and never reports a page that came
    // as not answered. A fixed table of seeds (see addModelSeeds).
    void randomSequencesShowOnlyTheCurrentSearch_data() { addModelSeeds({}, seeds); }
    void randomSequencesShowOnlyTheCurrentSearch() {
        QFETCH(quint32, seed);
        // A late reply comes well within its grace.
        LinkFixture link;
        QVERIFY(link.start(150, 600000));
        const ServerMatrix matrix = ServerMatrix::draw(seed);
        link.server().setBehaviour(
            matrix.behaviour({QStringLiteral("list_composio_integrations")}));
        IntegrationsModel model(link, seed, matrix);
        model.plan();
        auto* pane = new MCPSettingsContentView(link.manager());
        pane->setSearchDelay(24 * 3600 * 1000); // searches are started by the model
        PaneHost host(pane);
        host.show();
        model.pane = pane;
        QVERIFY(model.recordSent(QString(), 0, 0));
        runModel(model, seed, matrix, steps);
    }
};

QTEST_MAIN(IntegrationsModelTest)
#include "IntegrationsModelTest.moc"
