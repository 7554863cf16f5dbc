#pragma once

#include "theme/ThemedInput.h"

#include <QLineEdit>

// A frameless single-line field on a transparent background, for use inside a themed frame.
class ThemedLineEdit : public ThemedInput<QLineEdit> {
    Q_OBJECT
public:
    ThemedLineEdit(const QFont& font, const QString& placeholder, QWidget* parent = nullptr);
};
