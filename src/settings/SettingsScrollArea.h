#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The vertical scrolling of a settings pane: transparent over the window background, no frame,
// no horizontal scrolling, and a slim scroll bar in the theme's text colour. The content is one
// column (contentLayout) as wide as the viewport.
class SettingsScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsScrollArea(QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QVBoxLayout* contentLayout() const { return m_layout; }

private:
    void restyle();

    QWidget* m_content;
    QVBoxLayout* m_layout;
};
