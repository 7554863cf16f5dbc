#pragma once

#include <QtGlobal>

class QAbstractScrollArea;
class QColor;

// The slim, arrowless vertical scroll bar of the themed panels: a rounded handle in the theme's
// text colour at 30 % on a transparent track. Call again after a theme change.
namespace ThinScrollBar {

void apply(QAbstractScrollArea* area);
// The same bar with its handle in `text` at 30 %, for views drawn in other colours than the
// theme's (the desktop's own, say); call again when those change.
void apply(QAbstractScrollArea* area, const QColor& text);
// The theme's bar for an area that fills a card with corners of `cornerRadius`: the track runs
// along the straight part of the card's side only, so that the handle never crosses a corner.
void applyInsideCorners(QAbstractScrollArea* area, qreal cornerRadius);

} // namespace ThinScrollBar
