#include "platform/x11/AtSpiTextReader.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace {
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString tooLarge = QStringLiteral("⚠️ Selected text ignored: larger than tovix reads");

// The length of `text` in UTF-8, counted without converting it.
qint64 utf8Length(QStringView text) {
    qint64 bytes = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A surrogate pair makes four bytes, two for each half.
        bytes += unit < 0x80 ? 1 : unit < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}
} // namespace

AtSpiTextReader::AtSpiTextReader(QObject* parent) : QObject(parent) {
    AsyncTask<bool>::run(m_atspi.ensureConnected(), this, {});
}

void AtSpiTextReader::readSelectedText(qint64 pid, Handler done) {
    // Nobody to ask: the caller goes on at once, without a turn of the event loop.
    if (m_atspi.isKnownAbsent(pid)) {
        done(std::nullopt);
        return;
    }
    AsyncTask<std::optional<QString>>::run(selectedText(pid, QDeadlineTimer(timeoutMs)), this,
                                           std::move(done));
}

AsyncTask<std::optional<QString>> AtSpiTextReader::selectionOf(Element element,
                                                               QDeadlineTimer deadline) {
    const QDBusMessage count = co_await m_atspi.call(
        element, textInterface, QStringLiteral("GetNSelections"), {}, deadline);
    const QDBusReply<int> selections(count);
    if (!selections.isValid() || selections.value() < 1)
        co_return std::nullopt;
    // Argument lists are built apart from the co_await: GCC 12 cannot keep a braced list alive
    // across the suspension.
    const QList<QVariant> first{0};
    const QDBusMessage bounds = co_await m_atspi.call(
        element, textInterface, QStringLiteral("GetSelection"), first, deadline);
    if (bounds.type() != QDBusMessage::ReplyMessage || bounds.arguments().size() < 2)
        co_return std::nullopt;
    const int start = bounds.arguments()[0].toInt();
    const int end = bounds.arguments()[1].toInt();
    // A negative offset would ask for the text up to the end of the document.
    if (start < 0 || end <= start)
        co_return std::nullopt;
    // Each character takes a byte at least: a longer range cannot fit, and is not asked for.
    if (end - start > maxTextBytes) {
        Log::line(tooLarge);
        co_return std::nullopt;
    }
    const QList<QVariant> range{start, end};
    const QDBusMessage reply =
        co_await m_atspi.call(element, textInterface, QStringLiteral("GetText"), range, deadline);
    const QDBusReply<QString> text(reply);
    if (!text.isValid() || text.value().isEmpty())
        co_return std::nullopt;
    // The application may answer more than it was asked for.
    if (utf8Length(text.value()) > maxTextBytes) {
        Log::line(tooLarge);
        co_return std::nullopt;
    }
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
        focused = co_await m_atspi.findFocused(*service, deadline, searchLimit);
        if (!focused)
            co_return std::nullopt;
        // Until a focus event says otherwise, the next reading starts there.
        m_atspi.rememberFocused(*focused);
    }
    co_return co_await selectionOf(*focused, deadline);
}
