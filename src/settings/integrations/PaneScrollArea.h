#pragma once

#include <QScrollArea>

// The scrolling part of a settings pane: no frame and no background of its own, a slim rounded
// scroll bar in the theme's text colour, and it takes whatever height the pane has left however
// long its content is.
class PaneScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit PaneScrollArea(QWidget* parent = nullptr);

private:
    void applyTheme();
};
