#pragma once

#include "theme/Theme.h"
#include "theme/ThinScrollBar.h"

#include <QAbstractScrollArea>
#include <QEvent>

#include <type_traits>

// What the frameless text inputs share: a transparent background for use inside a themed frame,
// the text in the theme's text colour, the placeholder faded and an accent-tinted selection, all
// applied again on every theme change; a scrolling input also gets the slim themed scroll bar.
template <class Editor> class ThemedInput : public Editor {
public:
    // The placeholder's opacity relative to the text colour (0.6 by default).
    void setPlaceholderOpacity(qreal opacity) {
        m_placeholderOpacity = opacity;
        applyTheme();
    }

protected:
    ThemedInput(const QFont& font, QWidget* parent) : Editor(parent) {
        this->setFont(font);
        applyTheme();
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::StyleChange)
            applyTheme();
        Editor::changeEvent(event);
    }

private:
    void applyTheme() {
        this->setPalette(Theme::inputPalette(this->palette(), m_placeholderOpacity));
        if constexpr (std::is_base_of_v<QAbstractScrollArea, Editor>)
            ThinScrollBar::apply(this);
    }

    qreal m_placeholderOpacity = 0.6;
};
