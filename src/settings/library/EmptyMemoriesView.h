#pragma once

#include <QWidget>

#include <functional>

class PlainButton;

// What the memories pane shows when it has no memory to list: a short explanation and an
// invitation to add the first memory.
class EmptyMemoriesView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyMemoriesView(QWidget* parent = nullptr);

    std::function<void()> onAdd;

    PlainButton* addButton() const { return m_add; }

private:
    PlainButton* m_add = nullptr;
};
