#include "theme/ThemedControlFrame.h"

#include "theme/Theme.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>

// Drawn by a child that stays on top of the others, so the hairline lies over the content.
class ThemedControlFrame::Outline : public QWidget {
public:
    explicit Outline(ThemedControlFrame* frame) : QWidget(frame), m_frame(frame) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor color = m_frame->outlineColor();
        if (!color.isValid())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal width = m_frame->outlineWidth();
        p.setPen(QPen(color, width));
        p.setBrush(Qt::NoBrush);
        const qreal r = m_frame->cornerRadius();
        const qreal inset = width / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), r, r);
    }

private:
    ThemedControlFrame* m_frame;
};

ThemedControlFrame::ThemedControlFrame(QWidget* parent) : QWidget(parent) {
    m_outline = new Outline(this);
}

QColor ThemedControlFrame::fillColor() const {
    return Theme::fieldTint();
}

qreal ThemedControlFrame::cornerRadius() const {
    return Theme::controlRadius();
}

void ThemedControlFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal r = cornerRadius();
    path.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(path, fillColor());
}

void ThemedControlFrame::resizeEvent(QResizeEvent* event) {
    m_outline->setGeometry(rect());
    m_outline->raise();
    QWidget::resizeEvent(event);
}

void ThemedControlFrame::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added() && m_outline && event->child() != m_outline)
        m_outline->raise();
}

void ThemedControlFrame::updateLook() {
    update();
    m_outline->update();
}
