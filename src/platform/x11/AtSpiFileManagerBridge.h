#pragma once

#include "platform/FileManagerBridge.h"
#include "platform/x11/AtSpiBus.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDBusConnection;
class QDBusMessage;

// The file manager's selection as its accessibility tree shows it. A path is built only from what
// the file manager itself shows: the selected items of its focused view (an icon view that offers
// the Selection interface, or a list view that offers Table), nested rows of a list view through
// their parent rows, and the current folder from the window's location entry (kept even while the
// entry is hidden by some file managers), cross-checked with the window title. Every built path
// must exist; otherwise the selection cannot be read. File managers that do not expose their view
// or their folder this way report nothing.
//
// Called twice a second on the main thread while a file manager is in front, so the steady state
// costs a handful of accessibility calls: the focused element comes from focus events, and the
// folder entry is looked up once per window and then only read. Every call is asynchronous and one
// reading has one deadline, so a file manager that stops answering never stalls the interface.
class AtSpiFileManagerBridge : public QObject, public FileManagerBridge {
    Q_OBJECT
public:
    // `frontmostPid` names the process of the focused application (0 when unknown).
    explicit AtSpiFileManagerBridge(std::function<qint64()> frontmostPid,
                                    QObject* parent = nullptr);

    void readSelectedPaths(Handler done) override;

    // How long one reading may take. Nothing waits for it meanwhile; the poll only skips its turns.
    int timeoutMs = 1000;
    // How many elements one search of a window looks at, at most.
    int searchLimit = 400;
    // Larger selections are not read (their cost would grow with every poll).
    int selectionLimit = 100;

private:
    using Element = AtSpiBus::Element;
    // What was found about one view: the window around it and that window's text entries.
    struct ViewPlace {
        Element view;
        uint role = 0;
        Element frame;
        QStringList entries;
        // When the window was searched for its entries; negative before the first search.
        qint64 searchedAtMs = -1;
        // The list view's column of names, once known.
        int nameColumn = -1;
    };

    using Deadline = QDeadlineTimer;
    AsyncTask<std::optional<QStringList>> selectedPaths(Deadline deadline);
    AsyncTask<std::optional<Element>> focusedElement(QString service, Deadline deadline);
    AsyncTask<std::optional<std::pair<Element, uint>>> viewAround(Element element,
                                                                  Deadline deadline);
    AsyncTask<std::optional<Element>> frameAround(Element view, Deadline deadline);
    AsyncTask<QStringList> findEntries(Element frame, Deadline deadline);
    AsyncTask<std::optional<QString>> readFolder(ViewPlace place, Deadline deadline);
    AsyncTask<std::optional<QString>> currentFolder(ViewPlace* place, Deadline deadline);
    AsyncTask<std::optional<QStringList>> selectedNames(ViewPlace* place, Deadline deadline);
    AsyncTask<std::optional<QStringList>> selectedRows(ViewPlace* place, Deadline deadline);
    AsyncTask<std::optional<Element>> cellAt(Element table, int row, int column, Deadline deadline);
    AsyncTask<bool> isNameColumn(Element table, int row, int column, Deadline deadline);
    AsyncTask<std::optional<QString>> cellName(Element cell, Deadline deadline);
    AsyncTask<std::optional<Element>> parentRow(Element cell, Element table, Deadline deadline);

    std::function<qint64()> m_frontmostPid;
    AtSpiBus m_atspi{QStringLiteral("tovix-accessibility-files")};
    // When the focused element was last searched for, per bus name.
    std::map<QString, qint64> m_searchedAtMs;
    std::optional<ViewPlace> m_place;
    // One reading at a time: the state above belongs to it.
    bool m_reading = false;
};
