#include "settings/integrations/CollapsibleCard.h"

#include "settings/integrations/BadgeLabel.h"
#include "theme/LineDivider.h"
#include "theme/PlainButton.h"
#include "theme/SymbolIcon.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

// The 44 × 44 rounded tile with the section's symbol.
class CollapsibleCard::IconTile : public QWidget {
public:
    IconTile(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol) {
        setFixedSize(44, 44);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setActive(bool active) {
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal r = Theme::controlRadius();
        path.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(path, m_active ? Theme::accent(0.1) : Theme::foreground(0.05));
        const QRectF symbol(QRectF(rect()).center() - QPointF(10, 10), QSizeF(20, 20));
        SymbolIcon::paint(p, symbol, m_symbol, m_active ? Theme::accent() : Theme::foreground(0.6));
    }

private:
    QString m_symbol;
    bool m_active = false;
};

// The clickable title area: any click on it toggles the card.
class CollapsibleCard::TitleArea : public QAbstractButton {
public:
    explicit TitleArea(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

CollapsibleCard::CollapsibleCard(const QString& symbol, const QString& title,
                                 QFont::Weight titleWeight, QWidget* parent)
    : RoundedCard(
          [] {
              return Look{.fill = Theme::foreground(0.02),
                          .outline = Theme::hairline(0.3),
                          .outlineWidth = 0.5,
                          .radius = Theme::radius()};
          },
          parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QHBoxLayout;
    m_header->setContentsMargins(12, 12, 12, 12);
    m_header->setSpacing(16);
    column->addLayout(m_header);
    m_header->addWidget(buildTitleArea(symbol, title, titleWeight), 1);
    m_header->addWidget(buildChevron());
    column->addWidget(buildBody());
}

QWidget* CollapsibleCard::buildTitleArea(const QString& symbol, const QString& title,
                                         QFont::Weight titleWeight) {
    auto* area = new TitleArea(this);
    auto* areaRow = new QHBoxLayout(area);
    areaRow->setContentsMargins(0, 0, 0, 0);
    areaRow->setSpacing(16);
    m_tile = new IconTile(symbol, area);
    areaRow->addWidget(m_tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* titleLabel = ThemedLabel::compact(
        title, Theme::font(14, titleWeight), [] { return Theme::foreground(); }, area);
    titleRow->addWidget(titleLabel);
    m_badge = new BadgeLabel(QString(),
                             BadgeLabel::Look{
                                 .text = [] { return Theme::accent(); },
                                 .fill = [] { return Theme::accent(0.1); },
                                 .radius = [](qreal) { return Theme::radius() / 3; },
                                 .fontSize = 10,
                                 .paddingH = 6,
                                 .paddingV = 2,
                                 .dot = false,
                             },
                             area);
    m_badge->hide();
    titleRow->addWidget(m_badge);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    m_subtitle = ThemedLabel::compact(
        QString(), Theme::font(12), [] { return Theme::foreground(0.6); }, area);
    texts->addWidget(m_subtitle);
    areaRow->addLayout(texts, 1);
    connect(area, &QAbstractButton::clicked, this, &CollapsibleCard::toggle);
    return area;
}

PlainButton* CollapsibleCard::buildChevron() {
    m_chevron = new PlainButton({}, this);
    m_chevron->setSymbol(QStringLiteral("chevron.down"), 12);
    m_chevron->setPadding(6, 6);
    m_chevron->setLook(
        [](const PlainButton&) { return PlainButton::Look{.content = Theme::foreground(0.6)}; });
    m_chevron->setToolTip(tr("Show"));
    connect(m_chevron, &QAbstractButton::clicked, this, &CollapsibleCard::toggle);
    return m_chevron;
}

QWidget* CollapsibleCard::buildBody() {
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(12, 0, 12, 12);
    m_bodyLayout->setSpacing(16);
    m_bodyLayout->addWidget(new LineDivider(0.12, Qt::Horizontal, m_body));
    m_body->hide();
    return m_body;
}

void CollapsibleCard::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
}

QString CollapsibleCard::subtitle() const {
    return m_subtitle->text();
}

void CollapsibleCard::setBadge(const QString& text) {
    m_badge->setText(text);
    m_badge->setVisible(!text.isEmpty());
}

QString CollapsibleCard::badge() const {
    return m_badge->isVisibleTo(this) ? m_badge->text() : QString();
}

void CollapsibleCard::setIconActive(bool active) {
    m_tile->setActive(active);
}

void CollapsibleCard::addHeaderWidget(QWidget* widget) {
    m_header->insertWidget(m_header->count() - 1, widget);
}

void CollapsibleCard::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_body->setVisible(expanded);
    m_chevron->setSymbol(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    m_chevron->setToolTip(expanded ? tr("Hide") : tr("Show"));
    updateGeometry();
}

void CollapsibleCard::showEvent(QShowEvent* event) {
    RoundedCard::showEvent(event);
    if (!event->spontaneous())
        emit appeared();
}
