#include "settings/integrations/FieldBox.h"

#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLineEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>

FieldBox::FieldBox(Corner corner, QWidget* parent) : ThemedControlFrame(parent), m_corner(corner) {
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(8);
    m_edit = new ThemedLineEdit(font(), QString(), this);
    m_row->addWidget(m_edit, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPadding(10, 10);
    applyTheme();
}

void FieldBox::setPadding(int horizontal, int vertical) {
    m_row->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

void FieldBox::setTextFont(qreal size, bool monospaced) {
    m_textSize = size;
    m_monospaced = monospaced;
    applyTheme();
}

void FieldBox::setPlaceholder(const QString& text) {
    m_edit->setPlaceholderText(text);
}

void FieldBox::setOutlined(bool outlined) {
    m_outlined = outlined;
    update();
}

qreal FieldBox::cornerRadius() const {
    const double radius = ThemeManager::shared().borderRadius();
    return m_corner == Corner::twoThirds ? radius / 1.5 : radius * 0.5;
}

QColor FieldBox::outlineColor() const {
    return m_outlined ? ThemedControlFrame::outlineColor() : Theme::hairline(0.3);
}

void FieldBox::applyTheme() {
    m_edit->setFont(ThemeManager::font(m_textSize, QFont::Normal,
                                       m_monospaced ? ThemeManager::FontDesign::monospaced
                                                    : ThemeManager::FontDesign::standard));
    update();
}

void FieldBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    ThemedControlFrame::changeEvent(event);
}
