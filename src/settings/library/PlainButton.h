#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <functional>

class BusyIndicator;

// A bezel-less button drawn from the theme: an optional symbol and an optional text side by side,
// centred, in one colour, on an optional rounded fill. Colours and radius are read from providers
// on every paint, so the button follows the theme. While busy a spinner stands in for the content
// and the button keeps its size. A disabled button is drawn at half opacity.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(QWidget* parent = nullptr);
    PlainButton(const QString& text, const QFont& font, QWidget* parent = nullptr);

    void setSymbol(const QString& name, qreal size);
    QString symbol() const { return m_symbol; }
    void setLabelFont(const QFont& font);
    void setContentColor(std::function<QColor()> color);
    void setFill(std::function<QColor()> fill);
    void setCornerRadius(std::function<qreal()> radius);
    void setStroke(std::function<QColor()> color, qreal width);
    // The outline's own corner radius; the fill's when unset.
    void setStrokeCornerRadius(std::function<qreal()> radius);
    void setPadding(qreal horizontal, qreal vertical);
    void setSpacing(qreal spacing);

    // Shown only: takes no focus and lets clicks through to what lies under it.
    void setDecorative();

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    QColor contentColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QSizeF contentSize() const;
    void placeSpinner();

    QString m_symbol;
    qreal m_symbolSize = 12;
    QFont m_font;
    std::function<QColor()> m_contentColor;
    std::function<QColor()> m_fill;
    std::function<qreal()> m_radius;
    std::function<QColor()> m_stroke;
    std::function<qreal()> m_strokeRadius;
    qreal m_strokeWidth = 0;
    qreal m_horizontalPadding = 0;
    qreal m_verticalPadding = 0;
    qreal m_spacing = 4;
    bool m_busy = false;
    // Focus that came from the keyboard shows a ring; focus from a click does not.
    bool m_keyboardFocus = false;
    BusyIndicator* m_spinner = nullptr;
};
