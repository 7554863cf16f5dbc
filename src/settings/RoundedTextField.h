#pragma once

#include "theme/ThemedLineEdit.h"

#include <QWidget>

// A single-line text field without a bezel on a faint rounded fill of the text colour, outlined
// in the text colour, with a placeholder in the faded text colour while it is empty. Return does
// nothing.
class RoundedTextField : public QWidget {
    Q_OBJECT
public:
    RoundedTextField(const QString& placeholder, qreal padding, const QFont& font,
                     QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedLineEdit* m_edit;
};
