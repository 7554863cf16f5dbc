#include "settings/ShortcutSection.h"

#include "theme/RoundedCard.h"
#include "theme/Theme.h"
#include "theme/ThemedControlFrame.h"
#include "theme/ThemedLabel.h"

#include <QVBoxLayout>

ShortcutSection::ShortcutSection(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* label = ThemedLabel::foreground(title, Theme::font(11), 0.6);
    label->setTracking(1);
    column->addWidget(label);

    auto* card = new RoundedCard([] {
        RoundedCard::Look look;
        look.fill = Theme::foreground(0.02);
        look.outline = Theme::faded(ThemedControlFrame::hairlineColor(), 0.5);
        look.outlineWidth = 0.5;
        look.radius = Theme::controlRadius();
        return look;
    });
    m_rows = new QVBoxLayout(card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(card);
}

void ShortcutSection::addRow(QWidget* row) {
    m_rows->addWidget(row);
}
