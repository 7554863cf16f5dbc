#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// Small monochrome icons named like the system symbols the views ask for ("chevron.up",
// "checkmark", ...). Each is an SVG in the ":/symbols" resource, drawn in whatever colour the view
// needs. A name without an icon draws nothing.
class SymbolIcon {
public:
    static bool contains(const QString& name);

    // Draws the symbol scaled to fit rect (keeping its square shape), centred, in color.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name,
                      const QColor& color);

    // A size × size (logical pixels) image of the symbol in color.
    static QPixmap pixmap(const QString& name, int size, const QColor& color,
                          qreal devicePixelRatio = 1.0);

    static QIcon icon(const QString& name, const QColor& color, int size = 16);
};
