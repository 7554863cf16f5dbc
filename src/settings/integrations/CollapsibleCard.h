#pragma once

#include "theme/RoundedCard.h"

#include <QFont>

class BadgeLabel;
class QHBoxLayout;
class QVBoxLayout;
class PlainButton;
class ThemedLabel;

// The collapsible card of the General pane's own-keys and local-AI sections: a header of an icon
// tile, a title (with an optional badge) over a subtitle, optional controls and a chevron; under
// it, while expanded, the body. The whole title area and the chevron toggle the card. The card is
// a faintly filled rounded rectangle with a soft hairline.
class CollapsibleCard : public RoundedCard {
    Q_OBJECT
public:
    // The title is in the text font at 14 pixels, in the weight given.
    CollapsibleCard(const QString& symbol, const QString& title, QFont::Weight titleWeight,
                    QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    // The badge beside the title; empty text hides it.
    void setBadge(const QString& text);
    // Accent colours for the icon tile instead of the faint grey ones.
    void setIconActive(bool active);
    // Placed between the title area and the chevron.
    void addHeaderWidget(QWidget* widget);
    QVBoxLayout* bodyLayout() const { return m_bodyLayout; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!m_expanded); }

    QString subtitle() const;
    QString badge() const;
    PlainButton* chevronButton() const { return m_chevron; }

signals:
    // Each time the card comes on screen.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    class IconTile;
    class TitleArea;

    QWidget* buildTitleArea(const QString& symbol, const QString& title, QFont::Weight titleWeight);
    PlainButton* buildChevron();
    QWidget* buildBody();

    IconTile* m_tile;
    ThemedLabel* m_subtitle;
    BadgeLabel* m_badge;
    QHBoxLayout* m_header;
    PlainButton* m_chevron;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    bool m_expanded = false;
};
