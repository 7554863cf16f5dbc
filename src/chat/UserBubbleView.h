#pragma once

#include <QWidget>

// A user's prompt in the expanded chat: the text on the accent colour at 15 %, in a bubble with
// 12-pixel corners, as wide as the text needs up to the width it is given.
class UserBubbleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 10;
    static constexpr qreal cornerRadius = 12;

    explicit UserBubbleView(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect(int width) const;

    QString m_text;
};
