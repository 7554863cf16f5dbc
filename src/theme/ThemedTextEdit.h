#pragma once

#include <QPlainTextEdit>

// A frameless multi-line plain-text editor on a transparent background, for use inside a themed
// container: text in the theme's text colour, an optional placeholder, both following the theme.
// Tab moves the focus on instead of typing a tab.
class ThemedTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ThemedTextEdit(const QFont& font, QWidget* parent = nullptr);

    // The placeholder's opacity relative to the text colour (0.6 by default).
    void setPlaceholderOpacity(qreal opacity);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();

    qreal m_placeholderOpacity = 0.6;
};
