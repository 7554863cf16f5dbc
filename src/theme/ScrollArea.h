#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

// The vertical scrolling of a pane or panel: transparent over the window background, no frame, no
// horizontal scrolling, and the slim themed scroll bar. The content either is one column
// (contentLayout, made on first use) as wide as the viewport, or a widget of the owner's own given
// to setWidget.
class ScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollArea(QWidget* parent = nullptr);

    QVBoxLayout* contentLayout();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QVBoxLayout> m_layout;
};
