#pragma once

#include "theme/Hoverable.h"
#include "theme/ThemedControlFrame.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class MenuOptionRow;
class QScrollArea;

// A themed drop-down for picking one text out of a list: a compact trigger showing the chosen
// text and a chevron; a click opens a popover with a scrolling list in which the chosen text is
// marked. Picking a row writes selectedOption, closes the popover and then calls onSelect, also
// when the row was already chosen. ModelMenu and CustomMenu are the two flavours.
class ThemedMenu : public Hoverable<ThemedControlFrame> {
    Q_OBJECT
    Q_PROPERTY(QString selectedOption READ selectedOption WRITE setSelectedOption NOTIFY
                   selectedOptionChanged)
public:
    static constexpr int maximumPopoverHeight = 300;
    static constexpr int popoverPadding = 4;

    ~ThemedMenu() override;

    QString selectedOption() const { return m_selected; }
    void setSelectedOption(const QString& option);

    std::function<void(const QString&)> onSelect;

    void setFontSize(qreal size);
    void setHorizontalPadding(qreal padding);
    void setVerticalPadding(qreal padding);
    void setIconSize(qreal size);
    // Trigger background; the theme's faint custom-background tint when absent.
    void setBackgroundColor(std::optional<QColor> color);
    // Trigger corner radius; the theme radius ÷ 1.5 when absent.
    void setBorderRadius(std::optional<qreal> radius);
    void setShowBorder(bool show);

    bool isPopoverPresented() const { return m_popover != nullptr; }
    // The open popover and its rows (empty while closed).
    QWidget* popover() const { return m_popover; }
    QList<MenuOptionRow*> rows() const;

    void showPopover();
    void hidePopover();
    // What a click on a row does.
    void choose(const QString& option);

    QColor fillColor() const override;
    qreal cornerRadius() const override;
    QColor outlineColor() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectedOptionChanged(const QString& option);
    void popoverPresentedChanged(bool presented);

protected:
    struct Style {
        // CustomMenu: a flexible gap pushes the chevron to the trailing edge. ModelMenu: the text
        // keeps 4 extra pixels on its trailing side and the row stays together.
        bool chevronAtTrailingEdge;
        int minimumPopoverWidth;
    };
    ThemedMenu(Style style, QWidget* parent);

    QStringList entries() const { return m_entries; }
    void setEntries(const QStringList& entries);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Popover;
    void popoverClosed(QWidget* popover);

    Style m_style;
    QStringList m_entries;
    QString m_selected;
    qreal m_fontSize = 13;
    qreal m_horizontalPadding = 12;
    qreal m_verticalPadding = 6;
    qreal m_iconSize = 10;
    std::optional<QColor> m_backgroundColor;
    std::optional<qreal> m_borderRadius;
    bool m_showBorder = false;
    QPointer<QWidget> m_popover;
};
