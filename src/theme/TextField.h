#pragma once

#include "theme/FieldFrame.h"

class QLineEdit;
class ThemedLineEdit;

// A single-line text field: a frameless themed line edit in a field frame, 10 pixels in from each
// edge until told otherwise.
class TextField : public FieldFrame {
    Q_OBJECT
public:
    TextField(const QFont& font, const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const;
    QString text() const;
    void setPlaceholder(const QString& text);
    // The placeholder's opacity relative to the text colour (0.6 by default).
    void setPlaceholderOpacity(qreal opacity);

signals:
    void textChanged(const QString& text);

private:
    ThemedLineEdit* m_edit;
};
