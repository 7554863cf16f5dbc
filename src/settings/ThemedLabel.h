#pragma once

#include <QLabel>

#include <functional>

// A line or paragraph of text in one of the theme's colours. The colour is asked again whenever
// the theme changes, so the label follows every preset, palette and custom-colour change.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    using ColorProvider = std::function<QColor()>;

    ThemedLabel(const QString& text, const QFont& font, ColorProvider color,
                QWidget* parent = nullptr);

    // In the foreground colour at an opacity.
    static ThemedLabel* foreground(const QString& text, const QFont& font, qreal opacity = 1.0,
                                   QWidget* parent = nullptr);

    void setColorProvider(ColorProvider color);
    QColor textColor() const;
    // Extra space between letters, in pixels.
    void setTracking(qreal pixels);
    // Wraps onto as many lines as the width needs, with extra space between the lines.
    void setWrapping(qreal extraLineSpacing = 0);

    void setText(const QString& text);
    QString plainText() const { return m_text; }

private:
    void refresh();
    void showText();

    ColorProvider m_color;
    QString m_text;
    qreal m_extraLineSpacing = -1; // wrapping off
};
