#pragma once

#include "theme/ThemedControlFrame.h"

class QHBoxLayout;
class QLineEdit;

// A single-line text field of the settings: a borderless line edit on the faint field tint,
// inset, with rounded corners and a grey hairline. Other widgets (a leading symbol, trailing
// buttons) can share its row.
class FieldBox : public ThemedControlFrame {
    Q_OBJECT
public:
    // The corner radius: the theme radius ÷ 1.5, or × 0.5.
    enum class Corner { twoThirds, half };

    explicit FieldBox(Corner corner = Corner::twoThirds, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QHBoxLayout* row() const { return m_row; }

    void setPadding(int horizontal, int vertical);
    void setTextFont(qreal size, bool monospaced = false);
    void setPlaceholder(const QString& text);
    // Without the grey hairline the box keeps only a faint edge, so that it still shows where
    // its tint barely differs from the pane.
    void setOutlined(bool outlined);

    qreal cornerRadius() const override;
    QColor outlineColor() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();

    Corner m_corner;
    QLineEdit* m_edit;
    QHBoxLayout* m_row;
    qreal m_textSize = 13;
    bool m_monospaced = false;
    bool m_outlined = true;
};
