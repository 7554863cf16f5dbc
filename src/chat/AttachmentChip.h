#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class SymbolButton;

// A waiting attachment in the chat header: its 44 x 44 thumbnail, rounded and outlined, with a
// remove button over its top-right corner while the pointer is over it.
class AttachmentChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int thumbnailSide = 44;
    // Room for the remove button, which overhangs the thumbnail by this much.
    static constexpr int overhang = 4;

    AttachmentChip(const QImage& image, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    bool isHovering() const { return m_isHovering; }
    SymbolButton* removeButton() const { return m_remove; }

    std::function<void()> onRemove;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    QImage m_image;
    bool m_isHovering = false;
    SymbolButton* m_remove;
};
