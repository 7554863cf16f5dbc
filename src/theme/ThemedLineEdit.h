#pragma once

#include <QLineEdit>

// A frameless single-line field on a transparent background, for use inside a themed container:
// text in the theme's text colour, its placeholder faded, both following the theme.
class ThemedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    ThemedLineEdit(const QFont& font, const QString& placeholder, QWidget* parent = nullptr);

    // The placeholder's opacity relative to the text colour (0.6 by default).
    void setPlaceholderOpacity(qreal opacity);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();

    qreal m_placeholderOpacity = 0.6;
};
