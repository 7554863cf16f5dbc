#pragma once

#include <QColor>
#include <QLabel>

#include <functional>

// A line or paragraph of text in one of the theme's colours. The colour is asked again on every
// theme change (and at paint time while the text is cut), so the label follows every preset,
// palette and custom-colour change. The text is plain unless rich text is asked for.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    using ColorProvider = std::function<QColor()>;

    ThemedLabel(const QString& text, const QFont& font, ColorProvider color,
                QWidget* parent = nullptr);

    // In the foreground colour at an opacity.
    static ThemedLabel* foreground(const QString& text, const QFont& font, qreal opacity = 1.0,
                                   QWidget* parent = nullptr);
    // A text that never takes more height than it needs, so that the spare height of a pane goes
    // to its lists and forms. Wrapped, it is exactly as tall as its lines at the width it has, also
    // where the layout does not ask heights for widths (a stack of pages, a card sized by hints).
    static ThemedLabel* compact(const QString& text, const QFont& font, ColorProvider color,
                                QWidget* parent = nullptr);

    void setColorProvider(ColorProvider color);
    QColor textColor() const;
    // Extra space between letters, in pixels.
    void setTracking(qreal pixels);
    // Lines broken at the width the label gets, with extra space between the lines.
    void setWrapping(qreal extraLineSpacing = 0);
    // One line, cut with an ellipsis when it does not fit (plain text only).
    void setElided(bool elided);
    // The text is markup of our own (never outside text): its links take the accent colour and
    // open in the browser.
    void setRichText(bool rich);

    void setText(const QString& text);
    // The text as given, without the markup that carries the line spacing.
    QString plainText() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();
    void showText();
    bool fitsItsWidth() const;

    ColorProvider m_color;
    QString m_text;
    qreal m_extraLineSpacing = 0;
    bool m_compact = false;
    bool m_wrapping = false;
    bool m_elided = false;
    bool m_rich = false;
};
