#include "theme/CustomStepper.h"

#include "theme/SymbolButton.h"
#include "theme/ThemeManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace {

// A thin vertical line, buttonSize × 0.6 high, with room on both sides.
class Divider : public QWidget {
public:
    using QWidget::QWidget;
    int lineHeight = 17;

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeManager& theme = ThemeManager::shared();
        QColor color = theme.foregroundColor(theme.preset());
        color.setAlphaF(0.2f);
        QPainter p(this);
        const qreal x = width() / 2.0;
        const qreal top = (height() - lineHeight) / 2.0;
        p.setPen(QPen(color, 1));
        p.drawLine(QPointF(x, top), QPointF(x, top + lineHeight));
    }
};

} // namespace

CustomStepper::CustomStepper(QWidget* parent) : ThemedControlFrame(parent) {
    m_minus = new SymbolButton(QStringLiteral("minus"), this);
    m_plus = new SymbolButton(QStringLiteral("plus"), this);
    m_field = new QLineEdit(this);
    m_leftDivider = new Divider(this);
    m_rightDivider = new Divider(this);

    m_field->setFrame(false);
    m_field->setAlignment(Qt::AlignCenter);
    // Digits, an optional sign and the locale's group separators; the number is read on commit.
    m_field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[-+]?[0-9\\s.,'\u00a0\u202f]{0,12}")), m_field));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_minus, 0, Qt::AlignVCenter);
    row->addWidget(m_leftDivider);
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    row->addWidget(m_rightDivider);
    row->addWidget(m_plus, 0, Qt::AlignVCenter);

    connect(m_minus, &QAbstractButton::clicked, this, &CustomStepper::stepDown);
    connect(m_plus, &QAbstractButton::clicked, this, &CustomStepper::stepUp);
    connect(m_field, &QLineEdit::editingFinished, this, &CustomStepper::commitField);

    setButtonSize(m_buttonSize);
    setInputWidth(40);
    setHorizontalPadding(4);
    setFontSize(m_fontSize);
    setFixedHeight(m_buttonSize);
    showValue();
    refresh();
}

void CustomStepper::setValue(int value) {
    if (value == m_value)
        return;
    m_value = value;
    showValue();
    refresh();
    emit valueChanged(m_value);
    observeChange();
}

void CustomStepper::setRange(int minimum, int maximum) {
    m_minimum = qMin(minimum, maximum);
    m_maximum = qMax(minimum, maximum);
    refresh();
}

void CustomStepper::setFontSize(qreal size) {
    m_fontSize = size;
    m_field->setFont(ThemeManager::font(size, QFont::Medium, ThemeManager::FontDesign::monospaced));
    m_minus->setSymbolSize(qMax<qreal>(1, size - 3));
    m_plus->setSymbolSize(qMax<qreal>(1, size - 3));
}

void CustomStepper::setButtonSize(int size) {
    m_buttonSize = size;
    m_minus->setSquareSize(size);
    m_plus->setSquareSize(size);
    static_cast<Divider*>(m_leftDivider)->lineHeight = qRound(size * 0.6);
    static_cast<Divider*>(m_rightDivider)->lineHeight = qRound(size * 0.6);
    setFixedHeight(size);
    refresh();
}

void CustomStepper::setInputWidth(int width) {
    m_field->setFixedWidth(width);
}

void CustomStepper::setHorizontalPadding(int padding) {
    m_leftDivider->setFixedWidth(1 + 2 * padding);
    m_rightDivider->setFixedWidth(1 + 2 * padding);
}

void CustomStepper::stepDown() {
    if (m_value <= m_minimum)
        return;
    setValue(m_value - 1);
    notifyUpdate();
}

void CustomStepper::stepUp() {
    if (m_value >= m_maximum)
        return;
    setValue(m_value + 1);
    notifyUpdate();
}

void CustomStepper::showEvent(QShowEvent* event) {
    m_watching = true;
    ThemedControlFrame::showEvent(event);
}

void CustomStepper::observeChange() {
    if (!m_watching)
        return;
    if (m_value < m_minimum)
        setValue(m_minimum);
    else if (m_value > m_maximum)
        setValue(m_maximum);
    notifyUpdate();
}

void CustomStepper::commitField() {
    QString text = m_field->text();
    text.remove(QLocale().groupSeparator());
    bool ok = false;
    const int typed = QLocale().toInt(text.trimmed(), &ok);
    if (!ok) {
        showValue(); // not a number: show the value again
        return;
    }
    setValue(typed);
}

void CustomStepper::notifyUpdate() {
    if (onUpdate)
        onUpdate();
}

void CustomStepper::refresh() {
    const ThemeManager& theme = ThemeManager::shared();
    const qreal radius = cornerRadius();
    m_minus->setRoundedSide(SymbolButton::RoundedSide::left, radius);
    m_plus->setRoundedSide(SymbolButton::RoundedSide::right, radius);
    m_minus->setEnabled(m_value > m_minimum);
    m_plus->setEnabled(m_value < m_maximum);

    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, theme.foregroundColor(theme.preset()));
    palette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(palette);
    update();
}

void CustomStepper::showValue() {
    m_field->setText(QLocale().toString(m_value));
}

void CustomStepper::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange) {
        refresh();
    }
    ThemedControlFrame::changeEvent(event);
}
