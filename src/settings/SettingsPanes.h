#pragma once

#include <QString>

#include <functional>
#include <vector>

class QWidget;
class WebSocketManager;

// The panes of the settings window, in sidebar order: one row each (id, sidebar title, how to
// make the pane). A pane is made when its id is selected and discarded when another is.
struct SettingsPane {
    QString id;
    QString title;
    std::function<QWidget*(WebSocketManager*)> make;

    static const std::vector<SettingsPane>& all();
    // The row of an id (exact, case-sensitive); nullptr for any other text.
    static const SettingsPane* find(const QString& id);
};
