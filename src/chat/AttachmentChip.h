#pragma once

#include "theme/Hoverable.h"

#include <QImage>
#include <QWidget>

#include <functional>

class SymbolButton;

// A waiting attachment in the chat header: its 44 x 44 thumbnail, rounded and outlined, with a
// remove button over its top-right corner while the pointer is over it.
class AttachmentChip : public Hoverable<QWidget> {
    Q_OBJECT
public:
    static constexpr int thumbnailSide = 44;
    // Room for the remove button, which overhangs the thumbnail by this much.
    static constexpr int overhang = 4;

    AttachmentChip(const QImage& image, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    SymbolButton* removeButton() const { return m_remove; }

    std::function<void()> onRemove;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged(bool hovered) override;

private:
    QImage m_image;
    SymbolButton* m_remove;
};
