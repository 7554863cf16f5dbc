#pragma once

#include <QColor>
#include <QLabel>

#include <functional>

// A text of the integration settings: the theme's text font (or the title font) at a size, in a
// colour read from the theme each time it changes. Links in rich text take the accent colour.
class PaneLabel : public QLabel {
    Q_OBJECT
public:
    using ColorSource = std::function<QColor()>;

    PaneLabel(const QString& text, qreal size, ColorSource color, QWidget* parent = nullptr);

    // "Kalice-Trial-Regular" (or the system font) at `size`, in the text colour.
    static PaneLabel* title(const QString& text, qreal size, QWidget* parent = nullptr);

    void setColorSource(ColorSource color);
    void setMonospaced(bool monospaced);
    void setTitleFont(bool title);
    // One line, cut with an ellipsis when it does not fit (plain text only).
    void setElided(bool elided);
    // Lines broken at the width the label gets, and exactly as tall as they need at that width.
    void setWrapping(bool wrapping);

    QColor textColor() const { return m_color ? m_color() : QColor(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();

    qreal m_size;
    ColorSource m_color;
    bool m_monospaced = false;
    bool m_title = false;
    bool m_elided = false;
    bool m_wrapping = false;
};
