#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

// Plain text wrapped to the width and cut off after a number of lines, the last one shown ending
// in "…" when text is left over. The text is shown as given, never read as markup.
class LineClampedLabel : public QWidget {
    Q_OBJECT
public:
    // maxLines 0 shows every line.
    LineClampedLabel(const QFont& font, std::function<QColor()> color, int maxLines,
                     QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }

    // The lines drawn at a width, the last one elided when the text goes on.
    QStringList visibleLines(qreal width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    std::function<QColor()> m_color;
    int m_maxLines;
    QString m_text;
};
