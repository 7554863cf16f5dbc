#pragma once

class QAbstractScrollArea;

// The slim, arrowless vertical scroll bar of the themed panels: a rounded handle in the theme's
// text colour at 30 % on a transparent track. Call again after a theme change.
namespace ThinScrollBar {

void apply(QAbstractScrollArea* area);

} // namespace ThinScrollBar
