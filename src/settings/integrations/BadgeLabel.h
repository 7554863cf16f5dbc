#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A short status text on a tinted, rounded background ("3 tools", "Error", "Connected",
// "2 configured"), optionally led by a small dot in the text colour.
class BadgeLabel : public QWidget {
    Q_OBJECT
public:
    struct Look {
        std::function<QColor()> text{};
        std::function<QColor()> fill{};
        std::function<qreal(qreal height)> radius{}; // absent: a capsule
        qreal fontSize = 10;
        int paddingH = 6;
        int paddingV = 2;
        bool dot = false;
    };

    BadgeLabel(const QString& text, Look look, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setLook(Look look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;

    QString m_text;
    Look m_look;
};
