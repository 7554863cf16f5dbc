#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <QColorDialog>

// A round colour swatch; a click anywhere on it opens the colour chooser, whose every change is
// taken at once (as a system colour panel does).
class CustomCircularPicker : public QWidget {
    Q_OBJECT
public:
    CustomCircularPicker(bool supportsOpacity, QColor borderColor, int size,
                         QWidget* parent = nullptr);

    QColor selection() const { return m_selection; }
    // Shows a colour; announces it through selectionChanged when it differs.
    void setSelection(const QColor& color);

    // The chooser, once opened.
    QColorDialog* colorDialog() const { return m_dialog; }
    void openColorPanel();

signals:
    void selectionChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_supportsOpacity;
    QColor m_borderColor;
    QColor m_selection;
    QPointer<QColorDialog> m_dialog;
};
