#include "platform/x11/AtSpiFileManagerBridge.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <vector>

namespace {
const QString& rootPath = AtSpiBus::rootPath;
const QString& accessibleInterface = AtSpiBus::accessibleInterface;
constexpr int editableState = AtSpiBus::editableState;
constexpr int focusedState = AtSpiBus::focusedState;
constexpr int singleLineState = AtSpiBus::singleLineState;

bool has(quint64 bits, int state) {
    return AtSpiBus::has(bits, state);
}

const QString selectionInterface = QStringLiteral("org.a11y.atspi.Selection");
const QString tableInterface = QStringLiteral("org.a11y.atspi.Table");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");

// Accessibility roles and relations, as numbered on the bus.
enum Role : uint {
    roleFrame = 23,
    roleIcon = 26,
    roleLayeredPane = 30,
    roleList = 31,
    roleMenu = 33,
    roleMenuBar = 34,
    rolePopupMenu = 41,
    roleTable = 55,
    roleTableCell = 56,
    roleText = 61,
    roleTree = 65,
    roleTreeTable = 66,
    roleEntry = 79,
};
constexpr uint nodeChildOfRelation = 7;
// How far up from a focused item its view may be, and how deep rows may nest.
constexpr int itemDepthLimit = 3;
constexpr int nestingLimit = 16;
constexpr int frameDepthLimit = 40;
// Entries are searched again at most this often when none shows the folder.
constexpr qint64 entrySearchIntervalMs = 10000;
// And the focused element at most this often when no focus event told it.
constexpr qint64 focusSearchIntervalMs = 2000;

bool isView(uint role) {
    return role == roleLayeredPane || role == roleTable || role == roleTreeTable;
}

// Views and menus hold items, not the window's controls: their insides are never searched.
bool holdsItems(uint role) {
    return isView(role) || role == roleList || role == roleTree || role == roleMenu ||
           role == roleMenuBar || role == rolePopupMenu;
}

qint64 nowMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// The folder a location entry shows: an absolute path or a file address of an existing folder.
std::optional<QString> folderFromText(const QString& text) {
    QString path = text.trimmed();
    if (path.startsWith(QLatin1String("file://"))) {
        const QUrl url(path);
        if (!url.isValid() || !url.isLocalFile())
            return std::nullopt;
        path = url.toLocalFile();
    }
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    path = QDir::cleanPath(path);
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

// Whether the window title names the folder: file managers title their windows with the folder's
// name or its full path, sometimes followed by their own name.
bool titleShows(const QString& title, const QString& folder) {
    const auto startsWithWord = [&title](const QString& word) {
        return !word.isEmpty() && title.startsWith(word) &&
               (title.size() == word.size() || title.at(word.size()).isSpace());
    };
    return startsWithWord(QFileInfo(folder).fileName()) || startsWithWord(folder);
}

// A name as shown for one item, usable as one step of a path.
bool isPathStep(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}
} // namespace

AtSpiFileManagerBridge::AtSpiFileManagerBridge(std::function<qint64()> frontmostPid,
                                               QObject* parent)
    : QObject(parent), m_frontmostPid(std::move(frontmostPid)) {}

void AtSpiFileManagerBridge::readSelectedPaths(Handler done) {
    if (m_reading) {
        // The reading under way answers the poll that started it; this one gets nothing.
        QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    m_reading = true;
    AsyncTask<std::optional<QStringList>>::run(
        selectedPaths(Deadline(timeoutMs)), this,
        [this, done = std::move(done)](std::optional<QStringList> paths) {
            m_reading = false;
            done(std::move(paths));
        });
}

AsyncTask<std::optional<AtSpiFileManagerBridge::Element>>
AtSpiFileManagerBridge::focusedElement(QString service, Deadline deadline) {
    if (const std::optional<Element> known = m_atspi.lastFocused(service)) {
        const quint64 bits = co_await m_atspi.states(*known, deadline);
        if (has(bits, focusedState))
            co_return known;
        // An unanswered question says nothing about the focus.
        if (deadline.hasExpired())
            co_return std::nullopt;
        m_atspi.forgetFocused(service);
    }
    // No focus event told us (the application had the focus before we listened): look, but not
    // on every poll.
    const qint64 now = nowMs();
    if (const auto searched = m_searchedAtMs.find(service);
        searched != m_searchedAtMs.end() && now - searched->second < focusSearchIntervalMs)
        co_return std::nullopt;
    m_searchedAtMs[service] = now;
    // The insides of views are not entered: a focused view is itself focused.
    const std::optional<Element> found =
        co_await m_atspi.findFocused(service, deadline, searchLimit, holdsItems);
    if (found)
        m_atspi.rememberFocused(*found);
    else if (deadline.hasExpired())
        m_searchedAtMs.erase(service); // cut short: the next poll looks again
    co_return found;
}

AsyncTask<std::optional<std::pair<AtSpiFileManagerBridge::Element, uint>>>
AtSpiFileManagerBridge::viewAround(Element element, Deadline deadline) {
    // The view itself, or one of its items (a cell of a list view's row, an icon).
    for (int depth = 0; depth <= itemDepthLimit; ++depth) {
        const std::optional<uint> elementRole = co_await m_atspi.role(element, deadline);
        if (!elementRole)
            co_return std::nullopt;
        if (isView(*elementRole))
            co_return std::pair{element, *elementRole};
        if (*elementRole != roleTableCell && *elementRole != roleIcon)
            co_return std::nullopt;
        const std::optional<Element> parent = co_await m_atspi.parentOf(element, deadline);
        if (!parent)
            co_return std::nullopt;
        element = *parent;
    }
    co_return std::nullopt;
}

AsyncTask<std::optional<AtSpiFileManagerBridge::Element>>
AtSpiFileManagerBridge::frameAround(Element view, Deadline deadline) {
    Element element = view;
    for (int depth = 0; depth < frameDepthLimit; ++depth) {
        const std::optional<Element> parent = co_await m_atspi.parentOf(element, deadline);
        if (!parent || parent->path == rootPath)
            co_return std::nullopt;
        const std::optional<uint> parentRole = co_await m_atspi.role(*parent, deadline);
        if (parentRole == roleFrame)
            co_return parent;
        element = *parent;
    }
    co_return std::nullopt;
}

AsyncTask<QStringList> AtSpiFileManagerBridge::findEntries(Element frame, Deadline deadline) {
    // Hidden parts are searched too: some file managers keep their location entry up to date
    // while it is hidden behind a bar of folder buttons. The elements of one level are asked at
    // once.
    QStringList entries;
    QList<Element> level{frame};
    int visited = 0;
    while (!level.isEmpty() && visited < searchLimit && !deadline.hasExpired()) {
        if (level.size() > searchLimit - visited)
            level.resize(searchLimit - visited);
        visited += int(level.size());
        std::vector<AtSpiBus::Reply> roles;
        for (const Element& element : std::as_const(level))
            roles.push_back(m_atspi.askRole(element, deadline));
        QList<Element> textual;
        std::vector<AtSpiBus::Reply> states;
        std::vector<AtSpiBus::Reply> children;
        for (qsizetype i = 0; i < level.size(); ++i) {
            const QDBusMessage roleReply = co_await roles[size_t(i)];
            const uint elementRole = AtSpiBus::roleIn(roleReply).value_or(0);
            if (elementRole == roleText || elementRole == roleEntry) {
                textual.append(level[i]);
                states.push_back(m_atspi.askStates(level[i], deadline));
            } else if (!holdsItems(elementRole)) {
                children.push_back(m_atspi.askChildren(level[i], deadline));
            }
        }
        for (qsizetype i = 0; i < textual.size(); ++i) {
            const QDBusMessage stateReply = co_await states[size_t(i)];
            const quint64 bits = AtSpiBus::statesIn(stateReply);
            if (has(bits, editableState) && has(bits, singleLineState))
                entries.append(textual[i].path);
        }
        QList<Element> next;
        for (AtSpiBus::Reply& reply : children) {
            const QDBusMessage message = co_await reply;
            next += AtSpiBus::childrenIn(message);
        }
        level = std::move(next);
    }
    co_return entries;
}

AsyncTask<std::optional<QString>> AtSpiFileManagerBridge::readFolder(ViewPlace place,
                                                                     Deadline deadline) {
    AtSpiBus::Reply titleReply = m_atspi.askName(place.frame, deadline);
    std::vector<AtSpiBus::Reply> texts;
    for (const QString& entry : std::as_const(place.entries))
        texts.push_back(m_atspi.call(Element{place.frame.service, entry}, textInterface,
                                     QStringLiteral("GetText"), {0, -1}, deadline));
    const QDBusMessage titleMessage = co_await titleReply;
    const QString title = AtSpiBus::nameIn(titleMessage);
    std::optional<QString> folder;
    for (AtSpiBus::Reply& reply : texts) {
        const QDBusMessage message = co_await reply;
        const QDBusReply<QString> text(message);
        if (!text.isValid())
            continue;
        const std::optional<QString> shown = folderFromText(text.value());
        if (!shown || !titleShows(title, *shown))
            continue;
        // Two entries that name different folders leave the folder unknown.
        if (folder && *folder != *shown)
            co_return std::nullopt;
        folder = shown;
    }
    co_return folder;
}

AsyncTask<std::optional<QString>> AtSpiFileManagerBridge::currentFolder(ViewPlace* place,
                                                                        Deadline deadline) {
    if (place->searchedAtMs >= 0) {
        const std::optional<QString> folder = co_await readFolder(*place, deadline);
        if (folder)
            co_return folder;
        // The entry may have been made or replaced since (some file managers make it when it is
        // first shown).
        if (nowMs() - place->searchedAtMs < entrySearchIntervalMs || deadline.hasExpired())
            co_return std::nullopt;
    }
    const QStringList entries = co_await findEntries(place->frame, deadline);
    // A search cut short by the deadline is not taken as the window's entries.
    if (deadline.hasExpired())
        co_return std::nullopt;
    place->searchedAtMs = nowMs();
    place->entries = entries;
    co_return co_await readFolder(*place, deadline);
}

AsyncTask<std::optional<QString>> AtSpiFileManagerBridge::cellName(Element cell,
                                                                   Deadline deadline) {
    // A name cell shows an icon and then the name: its parts are read from the last.
    const QList<Element> parts = co_await m_atspi.children(cell, deadline);
    std::vector<AtSpiBus::Reply> names;
    for (const Element& part : parts)
        names.push_back(m_atspi.askName(part, deadline));
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const QDBusMessage message = co_await *name;
        const QString text = AtSpiBus::nameIn(message);
        if (!text.isEmpty())
            co_return text;
    }
    co_return std::nullopt;
}

AsyncTask<std::optional<AtSpiFileManagerBridge::Element>>
AtSpiFileManagerBridge::cellAt(Element table, int row, int column, Deadline deadline) {
    // Built apart from the co_await: GCC 12 cannot keep a braced list alive across it.
    const QList<QVariant> place{row, column};
    const QDBusMessage reply = co_await m_atspi.call(
        table, tableInterface, QStringLiteral("GetAccessibleAt"), place, deadline);
    co_return AtSpiBus::referenceIn(reply);
}

AsyncTask<bool> AtSpiFileManagerBridge::isNameColumn(Element table, int row, int column,
                                                     Deadline deadline) {
    // The name column is the one whose cells show an icon and a name (users may move it).
    const std::optional<Element> cell = co_await cellAt(table, row, column, deadline);
    if (!cell)
        co_return false;
    const QString ownName = co_await m_atspi.name(*cell, deadline);
    if (!ownName.isEmpty())
        co_return false;
    const std::optional<QString> shown = co_await cellName(*cell, deadline);
    co_return shown.has_value();
}

AsyncTask<std::optional<AtSpiFileManagerBridge::Element>>
AtSpiFileManagerBridge::parentRow(Element cell, Element table, Deadline deadline) {
    const QDBusMessage reply = co_await m_atspi.call(
        cell, accessibleInterface, QStringLiteral("GetRelationSet"), {}, deadline);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    std::optional<Element> parent;
    const QDBusArgument relations = reply.arguments().constFirst().value<QDBusArgument>();
    relations.beginArray();
    while (!relations.atEnd()) {
        uint type = 0;
        relations.beginStructure();
        relations >> type;
        relations.beginArray();
        while (!relations.atEnd()) {
            const Element target = AtSpiBus::readReference(relations);
            if (type == nodeChildOfRelation && target != table)
                parent = target;
        }
        relations.endArray();
        relations.endStructure();
    }
    relations.endArray();
    co_return parent;
}

AsyncTask<std::optional<QStringList>> AtSpiFileManagerBridge::selectedRows(ViewPlace* place,
                                                                           Deadline deadline) {
    const Element table = place->view;
    const QDBusMessage reply = co_await m_atspi.call(
        table, tableInterface, QStringLiteral("GetSelectedRows"), {}, deadline);
    const QDBusReply<QList<int>> rows(reply);
    if (!rows.isValid())
        co_return std::nullopt;
    if (rows.value().isEmpty())
        co_return QStringList();
    if (rows.value().size() > selectionLimit)
        co_return std::nullopt;
    const int firstRow = rows.value().constFirst();
    bool known = false;
    if (place->nameColumn >= 0)
        known = co_await isNameColumn(table, firstRow, place->nameColumn, deadline);
    if (!known) {
        place->nameColumn = -1;
        const QDBusMessage columnsReply =
            co_await m_atspi.property(table, tableInterface, QStringLiteral("NColumns"), deadline);
        const int columns = AtSpiBus::propertyIn(columnsReply).value_or(QVariant(0)).toInt();
        for (int column = 0; column < columns && place->nameColumn < 0; ++column) {
            const bool names = co_await isNameColumn(table, firstRow, column, deadline);
            if (names)
                place->nameColumn = column;
        }
        if (place->nameColumn < 0)
            co_return std::nullopt;
    }
    // Only a tree's rows can lie inside other rows.
    const bool nested = place->role == roleTreeTable;
    QStringList names;
    for (const int row : rows.value()) {
        std::optional<Element> cell = co_await cellAt(table, row, place->nameColumn, deadline);
        // A row inside an opened folder row names a path below that folder.
        QStringList steps;
        for (int depth = 0; cell && depth < nestingLimit; ++depth) {
            const std::optional<QString> step = co_await cellName(*cell, deadline);
            if (!step || !isPathStep(*step))
                co_return std::nullopt;
            steps.prepend(*step);
            if (!nested) {
                cell.reset();
                break;
            }
            if (deadline.hasExpired())
                co_return std::nullopt;
            cell = co_await parentRow(*cell, table, deadline);
        }
        if (cell)
            co_return std::nullopt; // nested deeper than we follow
        names.append(steps.join(QLatin1Char('/')));
    }
    co_return names;
}

AsyncTask<std::optional<QStringList>> AtSpiFileManagerBridge::selectedNames(ViewPlace* place,
                                                                            Deadline deadline) {
    if (place->role == roleTable || place->role == roleTreeTable)
        co_return co_await selectedRows(place, deadline);
    const Element view = place->view;
    const QDBusMessage countReply = co_await m_atspi.property(
        view, selectionInterface, QStringLiteral("NSelectedChildren"), deadline);
    const std::optional<QVariant> count = AtSpiBus::propertyIn(countReply);
    if (!count)
        co_return std::nullopt;
    if (count->toInt() > selectionLimit)
        co_return std::nullopt;
    std::vector<AtSpiBus::Reply> children;
    for (int index = 0; index < count->toInt(); ++index)
        children.push_back(m_atspi.call(view, selectionInterface,
                                        QStringLiteral("GetSelectedChild"), {index}, deadline));
    std::vector<AtSpiBus::Reply> itemNames;
    for (AtSpiBus::Reply& reply : children) {
        const QDBusMessage message = co_await reply;
        const std::optional<Element> item = AtSpiBus::referenceIn(message);
        if (!item)
            co_return std::nullopt;
        itemNames.push_back(m_atspi.askName(*item, deadline));
    }
    QStringList names;
    for (AtSpiBus::Reply& reply : itemNames) {
        const QDBusMessage message = co_await reply;
        const QString item = AtSpiBus::nameIn(message);
        if (!isPathStep(item))
            co_return std::nullopt;
        names.append(item);
    }
    co_return names;
}

AsyncTask<std::optional<QStringList>> AtSpiFileManagerBridge::selectedPaths(Deadline deadline) {
    const qint64 pid = m_frontmostPid ? m_frontmostPid() : 0;
    if (pid <= 0)
        co_return std::nullopt;
    const bool connected = co_await m_atspi.ensureConnected();
    if (!connected)
        co_return std::nullopt;
    const std::optional<QString> service = co_await m_atspi.serviceOf(pid, deadline);
    if (!service)
        co_return std::nullopt;
    const std::optional<Element> focused = co_await focusedElement(*service, deadline);
    if (!focused)
        co_return std::nullopt;
    const auto view = co_await viewAround(*focused, deadline);
    if (!view)
        co_return std::nullopt;
    if (!m_place || m_place->view != view->first) {
        const std::optional<Element> frame = co_await frameAround(view->first, deadline);
        if (!frame)
            co_return std::nullopt;
        // The window's entries stay when only its view was replaced (another folder or layout).
        if (m_place && m_place->frame == *frame)
            m_place = ViewPlace{view->first, view->second, *frame, m_place->entries,
                                m_place->searchedAtMs};
        else
            m_place = ViewPlace{view->first, view->second, *frame, {}, -1};
    }
    ViewPlace* place = &*m_place;
    const std::optional<QStringList> names = co_await selectedNames(place, deadline);
    if (!names || names->isEmpty())
        co_return names;
    const std::optional<QString> folder = co_await currentFolder(place, deadline);
    if (!folder)
        co_return std::nullopt;
    QStringList paths;
    const QDir dir(*folder);
    for (const QString& itemName : *names) {
        const QString path = dir.filePath(itemName);
        // Shown names may differ from the names on disk (file names that are not valid text,
        // launchers shown by their title): such a selection cannot be read.
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            co_return std::nullopt;
        paths.append(path);
    }
    co_return paths;
}
