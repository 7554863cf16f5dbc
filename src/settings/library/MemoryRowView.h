#pragma once

#include "server/Memory.h"
#include "settings/library/HoverableRow.h"
#include "theme/Theme.h"

#include <QDateTime>

#include <functional>

class LineClampedLabel;
class PlainButton;
class QVBoxLayout;
class ThemedLabel;

// One memory in the memories pane: a dot in its category's colour, its text (at most two lines),
// a category badge and how long ago it was made; under the pointer an edit and a delete button.
// It sends nothing: the pane acts on onEdit and onDelete.
class MemoryRowView : public HoverableRow {
    Q_OBJECT
public:
    explicit MemoryRowView(const Memory& memory, QWidget* parent = nullptr);

    const Memory& memory() const { return m_memory; }

    std::function<void()> onEdit;
    std::function<void()> onDelete;

    // The dot's colour, by the category compared without regard to case.
    static Theme::Signal categoryColor(const QString& category);
    // "2 hr. ago", "in 5 min.", "3 days ago": the time given in milliseconds since 1970 relative to
    // now, in the largest calendar unit that is not zero.
    static QString relativeDateString(qint64 milliseconds,
                                      const QDateTime& now = QDateTime::currentDateTime());

    PlainButton* editButton() const { return m_edit; }
    PlainButton* deleteButton() const { return m_delete; }
    QString badgeText() const;
    QString dateText() const;
    LineClampedLabel* contentLabel() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainButton* buildDot();
    QVBoxLayout* buildTexts();
    QWidget* buildButtons();

    Memory m_memory;
    LineClampedLabel* m_content = nullptr;
    PlainButton* m_badge = nullptr;
    ThemedLabel* m_date = nullptr;
    PlainButton* m_edit = nullptr;
    PlainButton* m_delete = nullptr;
};
