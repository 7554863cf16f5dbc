#pragma once

#include <QWidget>

// The product logo: a rounded square with the tovix spark, in a dark or a light variant that
// follows the desktop's appearance (not the theme preset). It can be drawn partly desaturated
// and scaled about its centre.
class TovixLogoView : public QWidget {
    Q_OBJECT
public:
    TovixLogoView(int side, qreal cornerRadius, QWidget* parent = nullptr);

    // Whether the desktop appearance is dark: the window colour of the application palette.
    static bool desktopIsDark();
    // "TovixIcon-lg-dark" or "TovixIcon-lg-white", the variant shown now.
    QString variantName() const;

    // 0 is full colour, 1 is grey.
    void setGrayscale(qreal amount);
    qreal grayscale() const { return m_grayscale; }
    void setScale(qreal scale);
    qreal scale() const { return m_scale; }

    // Draws the logo into rect.
    static void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, bool dark);

    // Room around the logo for the hover scale, on every side.
    static constexpr int margin = 2;

    QSize sizeHint() const override { return QSize(m_side + 2 * margin, m_side + 2 * margin); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_side;
    qreal m_cornerRadius;
    qreal m_grayscale = 0;
    qreal m_scale = 1;
};
