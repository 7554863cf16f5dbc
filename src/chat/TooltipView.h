#pragma once

#include <QWidget>

// The hover bubble of the chat header: at most two lines of text, at most 280 wide, on the
// theme's background.
class TooltipView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 280;

    explicit TooltipView(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The one or two lines shown, the second elided when the text is longer.
    QStringList lines() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
