#pragma once

#include "theme/Theme.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QPainter;

// A container drawn as a rounded rectangle with a fill and an outline that follow the theme:
// the cards of the settings panes. Its look is asked at paint time.
class RoundedCard : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor fill = Qt::transparent;
        QColor outline{}; // none when invalid
        qreal outlineWidth = 1;
        qreal radius = 0;
    };

    // The named looks, read from the theme each time they are asked.
    // A section of a settings pane: the window background at 30 % in a faint text-coloured
    // outline, at the theme radius.
    static Look sectionLook();
    // A group of rows: a faint fill of the text colour and a soft hairline, at the control radius.
    static Look groupLook();
    // A notice tinted with a signal colour (a result, a failed detection).
    static Look noticeLook(Theme::Signal signal);

    explicit RoundedCard(std::function<Look()> look, QWidget* parent = nullptr);

    // Draws the look into a box: the fill, and the outline just inside the box's edge.
    static void paint(QPainter& painter, const QRectF& box, const Look& look);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<Look()> m_look;
};
