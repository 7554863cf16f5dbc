#include "platform/x11/AtSpiTextReader.h"

#include <QDBusMessage>
#include <QDBusReply>

#include <deque>

namespace {
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
} // namespace

AtSpiTextReader::AtSpiTextReader(QObject* parent) : QObject(parent) {
    m_atspi.ensureConnected();
}

std::optional<AtSpiTextReader::Element> AtSpiTextReader::findFocused(const QString& service) {
    // Breadth first from the application's root, into showing elements only.
    std::deque<Element> queue{Element{service, AtSpiBus::rootPath}};
    int visited = 0;
    while (!queue.empty() && visited++ < searchLimit) {
        const Element element = queue.front();
        queue.pop_front();
        const quint64 bits = m_atspi.states(element);
        if (AtSpiBus::has(bits, AtSpiBus::focusedState))
            return element;
        if (element.path != AtSpiBus::rootPath && !AtSpiBus::has(bits, AtSpiBus::showingState))
            continue;
        for (const Element& child : m_atspi.children(element))
            queue.push_back(child);
    }
    return std::nullopt;
}

std::optional<QString> AtSpiTextReader::selectionOf(const Element& element) {
    const QDBusReply<int> selections =
        m_atspi.call(element, textInterface, QStringLiteral("GetNSelections"));
    if (!selections.isValid() || selections.value() < 1)
        return std::nullopt;
    const QDBusMessage bounds =
        m_atspi.call(element, textInterface, QStringLiteral("GetSelection"), {0});
    if (bounds.type() != QDBusMessage::ReplyMessage || bounds.arguments().size() < 2)
        return std::nullopt;
    const int start = bounds.arguments()[0].toInt();
    const int end = bounds.arguments()[1].toInt();
    if (end <= start)
        return std::nullopt;
    const QDBusReply<QString> text =
        m_atspi.call(element, textInterface, QStringLiteral("GetText"), {start, end});
    if (!text.isValid() || text.value().isEmpty())
        return std::nullopt;
    return text.value();
}

std::optional<QString> AtSpiTextReader::selectedText(qint64 pid) {
    if (!m_atspi.isConnected() || pid <= 0)
        return std::nullopt;
    const std::optional<QString> service = m_atspi.serviceOf(pid);
    if (!service)
        return std::nullopt;
    std::optional<Element> focused = m_atspi.lastFocused(*service);
    if (focused && !AtSpiBus::has(m_atspi.states(*focused), AtSpiBus::focusedState))
        focused.reset();
    if (!focused)
        focused = findFocused(*service);
    if (!focused)
        return std::nullopt;
    return selectionOf(*focused);
}
