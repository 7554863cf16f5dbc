#pragma once

#include "theme/ThemedInput.h"

#include <QPlainTextEdit>

// A frameless multi-line plain-text editor on a transparent background, for use inside a themed
// frame. Tab moves the focus on instead of typing a tab.
class ThemedTextEdit : public ThemedInput<QPlainTextEdit> {
    Q_OBJECT
public:
    explicit ThemedTextEdit(const QFont& font, QWidget* parent = nullptr);
};
