#include "settings/ShortcutSection.h"

#include "theme/RoundedCard.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QVBoxLayout>

ShortcutSection::ShortcutSection(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* label = ThemedLabel::foreground(title, Theme::font(11), 0.6);
    label->setTracking(1);
    column->addWidget(label);

    auto* card = new RoundedCard(RoundedCard::groupLook);
    m_rows = new QVBoxLayout(card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(card);
}

void ShortcutSection::addRow(QWidget* row) {
    m_rows->addWidget(row);
}
