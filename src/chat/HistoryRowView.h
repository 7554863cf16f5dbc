#pragma once

#include "server/WireRecords.h"
#include "theme/Hoverable.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class SymbolButton;
class QAbstractButton;

// One past conversation in the history panel: its title and how long ago it changed, a faint
// background while the pointer is over it and a trash button while hovered or selected. The row
// of the chat's current conversation is drawn selected, on the accent colour.
class HistoryRowView : public Hoverable<QWidget> {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 10;
    static constexpr int lineSpacing = 2;
    static constexpr int buttonSpacing = 12;
    static constexpr qreal cornerRadius = 10;
    static constexpr int hoverFadeMs = 100;

    explicit HistoryRowView(const Conversation& conversation, QWidget* parent = nullptr);

    const Conversation& conversation() const { return m_conversation; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // A click anywhere on the row but the trash button.
    std::function<void()> onSelect;
    // The trash button.
    std::function<void()> onDelete;

    QAbstractButton* deleteButton() const;
    // The title, or "New Chat" for a conversation without one.
    QString titleText() const;
    // How long ago the conversation changed, as of now.
    QString dateText() const;

    // `updatedAtMs` (milliseconds since 1970 UTC) relative to `now`, in the short form: "5 min.
    // ago", "2 days ago", "in 3 hr.". The largest whole unit of years, months, weeks, days, hours,
    // minutes and seconds between the two that is not zero.
    static QString relativeDate(qint64 updatedAtMs, const QDateTime& now);

    // Where the title and the date line are drawn.
    QRectF titleRect() const;
    QRectF dateRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged(bool hovered) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();
    void colorButton();

    Conversation m_conversation;
    bool m_selected = false;
    SymbolButton* m_deleteButton;
};
