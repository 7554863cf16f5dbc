#pragma once

#include <QWidget>

class QVBoxLayout;

// A titled group of the Shortcuts pane: the title in small letters above a card that holds the
// rows with no space between them.
class ShortcutSection : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutSection(const QString& title, QWidget* parent = nullptr);

    void addRow(QWidget* row);

private:
    QVBoxLayout* m_rows;
};
