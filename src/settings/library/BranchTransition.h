#pragma once

class QWidget;

// The short ease-in-out fade with which a pane's content enters when it switches between its list
// and its form.
namespace BranchTransition {

constexpr int durationMs = 200;

void play(QWidget* widget);

} // namespace BranchTransition
