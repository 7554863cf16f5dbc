#pragma once

#include "theme/BusyIndicator.h"
#include "theme/HoverButton.h"

#include <QColor>
#include <QRectF>

#include <functional>
#include <optional>

// The plain button style: no platform chrome, a label of an optional symbol and an optional text
// side by side, centred, on an optional rounded fill with an optional outline. What it looks like
// comes from a look function asked at paint time with the button (hovered, pressed, enabled...),
// so it follows the theme. The button dims while pressed and while disabled, shows a ring in the
// accent colour while it has the focus from the keyboard, and while busy shows a spinner: in
// place of its whole label by default (the button keeps its size and is not dimmed), or in place
// of its symbol beside the text.
class PlainButton : public HoverButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill = Qt::transparent;
        QColor content{}; // text, symbol and spinner; the foreground when invalid
        QColor outline{}; // none when invalid; drawn just inside the edge
        qreal outlineWidth = 1;
        qreal radius = 0;                     // at most half the shorter side: a capsule
        std::optional<qreal> outlineRadius{}; // the fill's when absent
        bool underline = false;
    };
    using LookProvider = std::function<Look(const PlainButton&)>;

    static constexpr qreal pressedOpacity = 0.7;

    explicit PlainButton(const QString& text = {}, QWidget* parent = nullptr);

    // A round button of `side` pixels showing only `symbol` at `symbolSize`, with a tooltip; the
    // look's radius is set to make it round.
    static PlainButton* round(const QString& symbol, int side, qreal symbolSize, LookProvider look,
                              const QString& tip, QWidget* parent);

    void setLook(LookProvider look);
    Look look() const;

    // A symbol drawn before the text, `size` pixels square.
    void setSymbol(const QString& name, qreal size);
    void setSymbol(const QString& name);
    QString symbol() const { return m_symbol; }
    void setTextFont(const QFont& font);
    void setPadding(qreal horizontal, qreal vertical) {
        relayout(m_padding, QSizeF(horizontal, vertical));
    }
    void setSpacing(qreal spacing) { relayout(m_spacing, spacing); }
    // The label (symbol and text) is at least this wide, centred.
    void setMinimumLabelWidth(qreal width) { relayout(m_minimumLabelWidth, width); }
    // Opacity of the whole button while disabled (1 keeps its look).
    void setDisabledOpacity(qreal opacity) { relayout(m_disabledOpacity, opacity); }
    // Shown only: takes no focus and lets clicks through to what lies under it.
    void setDecorative();

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // False puts the spinner in the symbol's place beside the text instead of the whole label.
    void setBusyHidesText(bool hides) { relayout(m_busyHidesText, hides); }
    // The spinner's side; the text's line height, at most 14, when unset.
    void setSpinnerSize(qreal size) { relayout(m_spinnerSize, size); }
    // Whether the spinner turns: busy and shown.
    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running; }

    // The opacity the button is drawn at: dimmed while pressed, and while disabled unless only
    // the spinner shows.
    qreal opacity() const;
    // The focus came from the keyboard: the ring shows.
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Where the label's parts go in a box: the symbol or spinner, and the text.
    struct Label {
        QSizeF size;
        std::optional<QRectF> icon;
        std::optional<QRectF> text;
    };
    Label label(const QRectF& box) const;
    bool showsText() const;
    qreal spinnerSize() const;
    // Sets what the label's size depends on.
    template <typename T> void relayout(T& member, const T& value) {
        member = value;
        relayout();
    }
    void relayout();

    LookProvider m_look;
    BusyIndicator::Spin m_spin;
    QString m_symbol;
    qreal m_symbolSize = 12;
    // Horizontal and vertical, around the label.
    QSizeF m_padding{0, 0};
    qreal m_spacing = 4;
    qreal m_minimumLabelWidth = 0;
    qreal m_disabledOpacity = 0.5;
    qreal m_spinnerSize = 0;
    bool m_busy = false;
    bool m_busyHidesText = true;
    // Focus that came from the keyboard shows a ring; focus from a click does not.
    bool m_keyboardFocus = false;
};
