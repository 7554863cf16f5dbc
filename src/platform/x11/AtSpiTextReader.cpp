#include "platform/x11/AtSpiTextReader.h"

#include <QDBusMessage>
#include <QDBusReply>

#include <vector>

namespace {
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
} // namespace

AtSpiTextReader::AtSpiTextReader(QObject* parent) : QObject(parent) {
    AsyncTask<bool>::run(m_atspi.ensureConnected(), this, {});
}

void AtSpiTextReader::readSelectedText(qint64 pid, Handler done) {
    AsyncTask<std::optional<QString>>::run(selectedText(pid, QDeadlineTimer(timeoutMs)), this,
                                           std::move(done));
}

AsyncTask<std::optional<AtSpiTextReader::Element>>
AtSpiTextReader::findFocused(QString service, QDeadlineTimer deadline) {
    // Breadth first from the application's root, into showing elements only; the elements of one
    // level are asked at once.
    QList<Element> level{Element{service, AtSpiBus::rootPath}};
    int visited = 0;
    while (!level.isEmpty() && visited < searchLimit && !deadline.hasExpired()) {
        if (level.size() > searchLimit - visited)
            level.resize(searchLimit - visited);
        visited += int(level.size());
        std::vector<AtSpiBus::Reply> states;
        states.reserve(level.size());
        for (const Element& element : std::as_const(level))
            states.push_back(m_atspi.askStates(element, deadline));
        std::vector<AtSpiBus::Reply> children;
        for (qsizetype i = 0; i < level.size(); ++i) {
            const QDBusMessage reply = co_await states[size_t(i)];
            const quint64 bits = AtSpiBus::statesIn(reply);
            if (AtSpiBus::has(bits, AtSpiBus::focusedState))
                co_return level[i];
            if (level[i].path == AtSpiBus::rootPath || AtSpiBus::has(bits, AtSpiBus::showingState))
                children.push_back(m_atspi.askChildren(level[i], deadline));
        }
        QList<Element> next;
        for (AtSpiBus::Reply& reply : children) {
            const QDBusMessage message = co_await reply;
            next += AtSpiBus::childrenIn(message);
        }
        level = std::move(next);
    }
    co_return std::nullopt;
}

AsyncTask<std::optional<QString>> AtSpiTextReader::selectionOf(Element element,
                                                               QDeadlineTimer deadline) {
    const QDBusMessage count = co_await m_atspi.call(
        element, textInterface, QStringLiteral("GetNSelections"), {}, deadline);
    const QDBusReply<int> selections(count);
    if (!selections.isValid() || selections.value() < 1)
        co_return std::nullopt;
    const QDBusMessage bounds = co_await m_atspi.call(
        element, textInterface, QStringLiteral("GetSelection"), {0}, deadline);
    if (bounds.type() != QDBusMessage::ReplyMessage || bounds.arguments().size() < 2)
        co_return std::nullopt;
    const int start = bounds.arguments()[0].toInt();
    const int end = bounds.arguments()[1].toInt();
    if (end <= start)
        co_return std::nullopt;
    const QDBusMessage reply = co_await m_atspi.call(
        element, textInterface, QStringLiteral("GetText"), {start, end}, deadline);
    const QDBusReply<QString> text(reply);
    if (!text.isValid() || text.value().isEmpty())
        co_return std::nullopt;
    co_return text.value();
}

AsyncTask<std::optional<QString>> AtSpiTextReader::selectedText(qint64 pid,
                                                                QDeadlineTimer deadline) {
    const bool connected = co_await m_atspi.ensureConnected();
    if (!connected || pid <= 0)
        co_return std::nullopt;
    const std::optional<QString> service = co_await m_atspi.serviceOf(pid, deadline);
    if (!service)
        co_return std::nullopt;
    std::optional<Element> focused = m_atspi.lastFocused(*service);
    if (focused) {
        const quint64 bits = co_await m_atspi.states(*focused, deadline);
        if (!AtSpiBus::has(bits, AtSpiBus::focusedState))
            focused.reset();
    }
    if (!focused) {
        focused = co_await findFocused(*service, deadline);
        if (!focused)
            co_return std::nullopt;
        // Until a focus event says otherwise, the next reading starts there.
        m_atspi.rememberFocused(*focused);
    }
    co_return co_await selectionOf(*focused, deadline);
}
