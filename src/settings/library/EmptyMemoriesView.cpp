#include "settings/library/EmptyMemoriesView.h"

#include "theme/PlainButton.h"
#include "theme/SymbolLabel.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QVBoxLayout>

EmptyMemoriesView::EmptyMemoriesView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);

    auto* symbol = new SymbolLabel(QStringLiteral("brain.head.profile"), 40,
                                   [] { return Theme::foreground(0.3); });
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    column->addWidget(new ThemedLabel(tr("No memories yet"), Theme::font(16),
                                      [] { return Theme::foreground(0.6); }),
                      0, Qt::AlignHCenter);
    auto* detail = new ThemedLabel(
        tr("The AI will learn about you as you chat,\nor you can add memories manually."),
        Theme::font(12), [] { return Theme::foreground(0.6); });
    detail->setAlignment(Qt::AlignCenter);
    column->addWidget(detail, 0, Qt::AlignHCenter);

    m_add = new PlainButton(tr("Add Your First Memory"));
    m_add->setTextFont(Theme::font(12));
    m_add->setLook(
        [](const PlainButton&) { return PlainButton::Look{.content = Theme::accent()}; });
    m_add->setPadding(4, 2);
    connect(m_add, &QAbstractButton::clicked, this, [this] {
        if (onAdd)
            onAdd();
    });
    column->addWidget(m_add, 0, Qt::AlignHCenter);
    column->addStretch(1);
}
