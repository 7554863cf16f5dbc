#pragma once

#include "settings/HoverButton.h"

#include <QColor>
#include <QVariantAnimation>

#include <functional>

// A plain button (no platform chrome) drawn as a padded label on a rounded fill with an optional
// outline: the text buttons of the settings and account windows. What it looks like in each state
// (hovered, pressed, enabled) comes from a look function asked at paint time, so the button
// follows the theme. While busy the label gives way to a small spinning indicator.
class PillButton : public HoverButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill = Qt::transparent;
        QColor text;
        QColor outline; // none when invalid
        qreal outlineWidth = 1;
        qreal radius = 0;
        bool underline = false;
    };
    using LookProvider = std::function<Look(const PillButton&)>;

    explicit PillButton(const QString& text, QWidget* parent = nullptr);

    void setLook(LookProvider look);
    Look look() const;

    // A symbol drawn before the text, `size` pixels square.
    void setSymbol(const QString& name, qreal size);
    QString symbol() const { return m_symbol; }
    void setTextFont(const QFont& font);
    void setPadding(qreal horizontal, qreal vertical);
    void setSpacing(qreal spacing);
    // The label (text and symbol) is at least this wide, centred.
    void setMinimumLabelWidth(qreal width);
    // Opacity of the whole button while disabled (1 keeps its look).
    void setDisabledOpacity(qreal opacity);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Width of the spinner's frame while busy; the label's height when 0.
    void setBusyWidth(qreal width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSizeF labelSize() const;

    LookProvider m_look;
    QString m_symbol;
    qreal m_symbolSize = 12;
    qreal m_horizontalPadding = 12;
    qreal m_verticalPadding = 6;
    qreal m_spacing = 6;
    qreal m_minimumLabelWidth = 0;
    qreal m_disabledOpacity = 0.5;
    qreal m_busyWidth = 0;
    bool m_busy = false;
    QVariantAnimation m_spin;
};
