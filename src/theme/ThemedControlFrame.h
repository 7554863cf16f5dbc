#pragma once

#include "theme/Theme.h"

#include <QColor>
#include <QWidget>

// The container look the menus, pickers, steppers and text fields share: a faint tint of the
// stored custom background, rounded corners of the control radius and a grey hairline laid over
// the content. Subclasses may override each of them.
class ThemedControlFrame : public QWidget {
    Q_OBJECT
public:
    explicit ThemedControlFrame(QWidget* parent = nullptr);

    // The grey of the hairline: white level 0.25, opaque.
    static QColor hairlineColor() { return Theme::hairline(); }

    virtual QColor fillColor() const;
    virtual qreal cornerRadius() const;
    // No outline when invalid.
    virtual QColor outlineColor() const { return hairlineColor(); }
    virtual qreal outlineWidth() const { return 0.5; }

protected:
    // Repaints the fill and the outline over the content, after the look changed.
    void updateLook();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    class Outline;
    Outline* m_outline = nullptr;
};
