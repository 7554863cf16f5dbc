#pragma once

#include "theme/ThemedControlFrame.h"

#include <functional>

class QLineEdit;
class SymbolButton;

// Edits a whole number inside a closed range: minus and plus buttons around a typed field. Once
// the stepper has been shown it watches its value: a value outside the range (typed, or set from
// outside) is pulled to the nearer bound, and onUpdate is told after every change, so one button
// press tells it twice (the step, then the change).
class CustomStepper : public ThemedControlFrame {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit CustomStepper(QWidget* parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setRange(int minimum, int maximum);

    void setFontSize(qreal size);
    void setButtonSize(int size);
    void setInputWidth(int width);
    void setHorizontalPadding(int padding);

    // Same as the minus and plus buttons.
    void stepDown();
    void stepUp();

    SymbolButton* minusButton() const { return m_minus; }
    SymbolButton* plusButton() const { return m_plus; }
    QLineEdit* field() const { return m_field; }

    std::function<void()> onUpdate;

signals:
    void valueChanged(int value);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void observeChange();
    void commitField();
    void refresh();
    void showValue();
    void notifyUpdate();

    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 100;
    qreal m_fontSize = 13;
    int m_buttonSize = 28;
    bool m_watching = false;

    SymbolButton* m_minus;
    SymbolButton* m_plus;
    QLineEdit* m_field;
    QWidget* m_leftDivider;
    QWidget* m_rightDivider;
};
