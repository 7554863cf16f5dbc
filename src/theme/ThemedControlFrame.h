#pragma once

#include "theme/Theme.h"

#include <QColor>
#include <QWidget>

// The container look the menus, pickers and steppers share: a faint tint of the stored custom
// background, rounded corners of the theme radius ÷ 1.5 and a grey hairline laid over the
// content. Subclasses may override each of the three.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    class Outline;
    Outline* m_outline = nullptr;
};
