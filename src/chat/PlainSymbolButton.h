#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>

// A bezel-less button that shows only a symbol, in a colour asked for at every paint so that it
// follows the theme and the state of the view it sits in. No hover or press decoration.
class PlainSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainSymbolButton(const QString& symbol, qreal symbolSize, std::function<QColor()> color,
                      QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_symbolSize;
    std::function<QColor()> m_color;
};
