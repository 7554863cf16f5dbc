#pragma once

#include <QLineEdit>

// A frameless single-line field on a transparent background, for use inside a themed container:
// text in the theme's text colour, its placeholder at opacity 0.6, both following the theme.
class ThemedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    ThemedLineEdit(const QFont& font, const QString& placeholder, QWidget* parent = nullptr);

private:
    void applyTheme();
};
