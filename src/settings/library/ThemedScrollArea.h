#pragma once

#include <QScrollArea>

// A frameless vertical scroll area on a transparent background, with a slim scroll bar drawn in
// the theme's text colour. Its content takes the area's width.
class ThemedScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ThemedScrollArea(QWidget* parent = nullptr);

private:
    void applyTheme();
};
