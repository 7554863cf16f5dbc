#include "platform/x11/AtSpiFileManagerBridge.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

#include <deque>

namespace {
const QString& rootPath = AtSpiBus::rootPath;
const QString& accessibleInterface = AtSpiBus::accessibleInterface;
constexpr int editableState = AtSpiBus::editableState;
constexpr int focusedState = AtSpiBus::focusedState;
constexpr int showingState = AtSpiBus::showingState;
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

std::optional<AtSpiFileManagerBridge::Element>
AtSpiFileManagerBridge::findFocused(const QString& service) {
    // Breadth first from the application's root, into showing elements only; the insides of views
    // are not entered: a focused view is itself focused.
    std::deque<Element> queue{Element{service, rootPath}};
    int visited = 0;
    while (!queue.empty() && visited++ < searchLimit) {
        const Element element = queue.front();
        queue.pop_front();
        const quint64 bits = m_atspi.states(element);
        if (has(bits, focusedState))
            return element;
        if (element.path != rootPath && !has(bits, showingState))
            continue;
        if (element.path != rootPath && holdsItems(m_atspi.role(element).value_or(0)))
            continue;
        for (const Element& child : m_atspi.children(element))
            queue.push_back(child);
    }
    return std::nullopt;
}

std::optional<AtSpiFileManagerBridge::Element>
AtSpiFileManagerBridge::focusedElement(const QString& service) {
    if (const std::optional<Element> known = m_atspi.lastFocused(service)) {
        if (has(m_atspi.states(*known), focusedState))
            return known;
        m_atspi.forgetFocused(service);
    }
    // No focus event told us (the application had the focus before we listened): look, but not
    // on every poll.
    const qint64 now = nowMs();
    if (const auto searched = m_searchedAtMs.find(service);
        searched != m_searchedAtMs.end() && now - searched->second < focusSearchIntervalMs)
        return std::nullopt;
    m_searchedAtMs[service] = now;
    const std::optional<Element> found = findFocused(service);
    if (found)
        m_atspi.rememberFocused(*found);
    return found;
}

std::optional<std::pair<AtSpiFileManagerBridge::Element, uint>>
AtSpiFileManagerBridge::viewAround(Element element) {
    // The view itself, or one of its items (a cell of a list view's row, an icon).
    for (int depth = 0; depth <= itemDepthLimit; ++depth) {
        const std::optional<uint> elementRole = m_atspi.role(element);
        if (!elementRole)
            return std::nullopt;
        if (isView(*elementRole))
            return std::pair{element, *elementRole};
        if (*elementRole != roleTableCell && *elementRole != roleIcon)
            return std::nullopt;
        const std::optional<Element> parent = m_atspi.parentOf(element);
        if (!parent)
            return std::nullopt;
        element = *parent;
    }
    return std::nullopt;
}

std::optional<AtSpiFileManagerBridge::Element>
AtSpiFileManagerBridge::frameAround(const Element& view) {
    Element element = view;
    for (int depth = 0; depth < frameDepthLimit; ++depth) {
        const std::optional<Element> parent = m_atspi.parentOf(element);
        if (!parent || parent->path == rootPath)
            return std::nullopt;
        if (m_atspi.role(*parent) == roleFrame)
            return parent;
        element = *parent;
    }
    return std::nullopt;
}

QStringList AtSpiFileManagerBridge::findEntries(const Element& frame) {
    // Hidden parts are searched too: some file managers keep their location entry up to date
    // while it is hidden behind a bar of folder buttons.
    QStringList entries;
    std::deque<Element> queue{frame};
    int visited = 0;
    while (!queue.empty() && visited++ < searchLimit) {
        const Element element = queue.front();
        queue.pop_front();
        const uint elementRole = m_atspi.role(element).value_or(0);
        if (elementRole == roleText || elementRole == roleEntry) {
            const quint64 bits = m_atspi.states(element);
            if (has(bits, editableState) && has(bits, singleLineState))
                entries.append(element.path);
            continue;
        }
        if (holdsItems(elementRole))
            continue;
        for (const Element& child : m_atspi.children(element))
            queue.push_back(child);
    }
    return entries;
}

std::optional<QString> AtSpiFileManagerBridge::currentFolder(ViewPlace& place) {
    const auto read = [this, &place]() -> std::optional<QString> {
        const QString title = m_atspi.name(place.frame);
        std::optional<QString> folder;
        for (const QString& entry : std::as_const(place.entries)) {
            const QDBusReply<QString> text =
                m_atspi.call(Element{place.frame.service, entry}, textInterface,
                             QStringLiteral("GetText"), {0, -1});
            if (!text.isValid())
                continue;
            const std::optional<QString> shown = folderFromText(text.value());
            if (!shown || !titleShows(title, *shown))
                continue;
            // Two entries that name different folders leave the folder unknown.
            if (folder && *folder != *shown)
                return std::nullopt;
            folder = shown;
        }
        return folder;
    };
    if (place.searchedAtMs >= 0) {
        if (std::optional<QString> folder = read())
            return folder;
        // The entry may have been made or replaced since (some file managers make it when it is
        // first shown).
        if (nowMs() - place.searchedAtMs < entrySearchIntervalMs)
            return std::nullopt;
    }
    place.searchedAtMs = nowMs();
    place.entries = findEntries(place.frame);
    return read();
}

std::optional<QString> AtSpiFileManagerBridge::cellName(const Element& cell) {
    // A name cell shows an icon and then the name: its parts are read from the last.
    const QList<Element> parts = m_atspi.children(cell);
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        const QString text = m_atspi.name(*part);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

std::optional<QStringList> AtSpiFileManagerBridge::selectedRows(ViewPlace& place) {
    const Element& table = place.view;
    const QDBusReply<QList<int>> rows =
        m_atspi.call(table, tableInterface, QStringLiteral("GetSelectedRows"));
    if (!rows.isValid())
        return std::nullopt;
    if (rows.value().isEmpty())
        return QStringList();
    if (rows.value().size() > selectionLimit)
        return std::nullopt;
    const auto cellAt = [this, &table](int row, int column) -> std::optional<Element> {
        const QDBusMessage reply =
            m_atspi.call(table, tableInterface, QStringLiteral("GetAccessibleAt"), {row, column});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const auto [service, path] =
            AtSpiBus::readReference(reply.arguments().constFirst().value<QDBusArgument>());
        return Element{service, path};
    };
    // The name column is the one whose cells show an icon and a name (users may move it).
    const auto isNameColumn = [&](int column) {
        const std::optional<Element> cell = cellAt(rows.value().constFirst(), column);
        return cell && m_atspi.name(*cell).isEmpty() && cellName(*cell);
    };
    if (place.nameColumn < 0 || !isNameColumn(place.nameColumn)) {
        place.nameColumn = -1;
        const int columns = m_atspi.property(table, tableInterface, QStringLiteral("NColumns"))
                                .value_or(QVariant(0))
                                .toInt();
        for (int column = 0; column < columns && place.nameColumn < 0; ++column) {
            if (isNameColumn(column))
                place.nameColumn = column;
        }
        if (place.nameColumn < 0)
            return std::nullopt;
    }
    // Only a tree's rows can lie inside other rows.
    const bool nested = place.role == roleTreeTable;
    QStringList names;
    for (const int row : rows.value()) {
        std::optional<Element> cell = cellAt(row, place.nameColumn);
        // A row inside an opened folder row names a path below that folder.
        QStringList steps;
        for (int depth = 0; cell && depth < nestingLimit; ++depth) {
            const std::optional<QString> step = cellName(*cell);
            if (!step || !isPathStep(*step))
                return std::nullopt;
            steps.prepend(*step);
            if (!nested) {
                cell.reset();
                break;
            }
            const QDBusMessage reply =
                m_atspi.call(*cell, accessibleInterface, QStringLiteral("GetRelationSet"));
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return std::nullopt;
            std::optional<Element> parentRow;
            const QDBusArgument relations = reply.arguments().constFirst().value<QDBusArgument>();
            relations.beginArray();
            while (!relations.atEnd()) {
                uint type = 0;
                relations.beginStructure();
                relations >> type;
                relations.beginArray();
                while (!relations.atEnd()) {
                    const auto [service, path] = AtSpiBus::readReference(relations);
                    if (type == nodeChildOfRelation && Element{service, path} != table)
                        parentRow = Element{service, path};
                }
                relations.endArray();
                relations.endStructure();
            }
            relations.endArray();
            cell = parentRow;
        }
        if (cell)
            return std::nullopt; // nested deeper than we follow
        names.append(steps.join(QLatin1Char('/')));
    }
    return names;
}

std::optional<QStringList> AtSpiFileManagerBridge::selectedNames(ViewPlace& place) {
    if (place.role == roleTable || place.role == roleTreeTable)
        return selectedRows(place);
    const Element& view = place.view;
    const std::optional<QVariant> count =
        m_atspi.property(view, selectionInterface, QStringLiteral("NSelectedChildren"));
    if (!count)
        return std::nullopt;
    if (count->toInt() > selectionLimit)
        return std::nullopt;
    QStringList names;
    for (int index = 0; index < count->toInt(); ++index) {
        const QDBusMessage reply =
            m_atspi.call(view, selectionInterface, QStringLiteral("GetSelectedChild"), {index});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const auto [service, path] =
            AtSpiBus::readReference(reply.arguments().constFirst().value<QDBusArgument>());
        const QString item = m_atspi.name(Element{service, path});
        if (!isPathStep(item))
            return std::nullopt;
        names.append(item);
    }
    return names;
}

std::optional<QStringList> AtSpiFileManagerBridge::selectedPaths() {
    const qint64 pid = m_frontmostPid ? m_frontmostPid() : 0;
    if (pid <= 0 || !m_atspi.ensureConnected())
        return std::nullopt;
    const std::optional<QString> service = m_atspi.serviceOf(pid);
    if (!service)
        return std::nullopt;
    const std::optional<Element> focused = focusedElement(*service);
    if (!focused)
        return std::nullopt;
    const auto view = viewAround(*focused);
    if (!view)
        return std::nullopt;
    if (!m_place || m_place->view != view->first) {
        const std::optional<Element> frame = frameAround(view->first);
        if (!frame)
            return std::nullopt;
        // The window's entries stay when only its view was replaced (another folder or layout).
        if (m_place && m_place->frame == *frame)
            m_place = ViewPlace{view->first, view->second, *frame, m_place->entries,
                                m_place->searchedAtMs};
        else
            m_place = ViewPlace{view->first, view->second, *frame, {}, -1};
    }
    const std::optional<QStringList> names = selectedNames(*m_place);
    if (!names || names->isEmpty())
        return names;
    const std::optional<QString> folder = currentFolder(*m_place);
    if (!folder)
        return std::nullopt;
    QStringList paths;
    const QDir dir(*folder);
    for (const QString& itemName : *names) {
        const QString path = dir.filePath(itemName);
        // Shown names may differ from the names on disk (file names that are not valid text,
        // launchers shown by their title): such a selection cannot be read.
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return std::nullopt;
        paths.append(path);
    }
    return paths;
}
