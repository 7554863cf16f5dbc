#pragma once

// A theme change reaches every widget of the application as the standard style-change event
// (QEvent::StyleChange, seen in changeEvent()), the way a new QStyle would: QWidget repaints and
// re-measures itself on it, so a view that paints from Theme at paint time needs no code at all,
// and a view that hands colours or fonts to its children re-applies them in its changeEvent().
// ThemeManager delivers it once whenever the look changed; no view connects to ThemeManager for
// its look.
namespace ThemeChange {

// Sends the event to every widget that exists now (none without a QApplication).
void deliverToAllWidgets();

} // namespace ThemeChange
