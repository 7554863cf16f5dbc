#include "theme/TextField.h"

#include "theme/ThemedLineEdit.h"

#include <QHBoxLayout>

TextField::TextField(const QFont& font, const QString& placeholder, QWidget* parent)
    : FieldFrame(parent) {
    m_edit = new ThemedLineEdit(font, placeholder, this);
    row()->addWidget(m_edit, 1);
    setPadding(10, 10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_edit, &QLineEdit::textChanged, this, &TextField::textChanged);
}

QLineEdit* TextField::lineEdit() const {
    return m_edit;
}

QString TextField::text() const {
    return m_edit->text();
}

void TextField::setPlaceholder(const QString& text) {
    m_edit->setPlaceholderText(text);
}

void TextField::setPlaceholderOpacity(qreal opacity) {
    m_edit->setPlaceholderOpacity(opacity);
}
