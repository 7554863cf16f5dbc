#pragma once

#include "theme/HoverButton.h"

#include <QColor>
#include <QString>

// A plain (bezel-less) button showing one symbol, with a faint foreground tint while hovered.
// Used inside the themed controls; the rounded side follows the container's corners.
class SymbolButton : public HoverButton {
    Q_OBJECT
public:
    enum class RoundedSide { none, left, right };

    SymbolButton(const QString& symbol, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    void setSymbolSize(qreal size);
    // The symbol's colour, drawn as given also while disabled; the theme's foreground (dimmed
    // while disabled) when none is set.
    void setColor(const QColor& color);
    // Whether hovering tints the button (on by default).
    void setHoverHighlight(bool on);
    void setSquareSize(int side);
    void setRoundedSide(RoundedSide side, qreal radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_symbolSize = 10;
    int m_side = 28;
    RoundedSide m_roundedSide = RoundedSide::none;
    qreal m_radius = 0;
    QColor m_color;
    bool m_tintOnHover = true;
};
