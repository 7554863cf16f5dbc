#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// One symbol icon drawn at a fixed size in a colour read from the theme at paint time.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, qreal size, std::function<QColor()> color,
                QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setColorSource(std::function<QColor()> color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_size;
    std::function<QColor()> m_color;
};
