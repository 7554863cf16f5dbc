#pragma once

#include <QEasingCurve>
#include <QEnterEvent>
#include <QVariantAnimation>

// A widget that knows whether the pointer is over it: entering and leaving set the hover and
// repaint. hoverProgress() follows the hover from 0 to 1 over the fade given to setHoverFade (at
// once without one), on Qt's animation clock. Base is the widget class to extend (QWidget,
// QAbstractButton, ...).
template <typename Base> class Hoverable : public Base {
public:
    using Base::Base;

    bool isHovered() const { return m_hovered; }
    // Also for owners that know better than the pointer, and for pictures.
    void setHovered(bool hovered) {
        if (hovered == m_hovered)
            return;
        m_hovered = hovered;
        fadeTo(hovered ? 1.0 : 0.0);
        hoverChanged(hovered);
        this->update();
    }
    qreal hoverProgress() const { return m_progress; }

protected:
    void setHoverFade(int ms, QEasingCurve curve = QEasingCurve::InOutQuad) {
        if (!m_fade) {
            m_fade = new QVariantAnimation(this);
            QObject::connect(m_fade, &QVariantAnimation::valueChanged, this,
                             [this](const QVariant& value) {
                                 m_progress = value.toReal();
                                 this->update();
                             });
        }
        m_fade->setDuration(ms);
        m_fade->setEasingCurve(curve);
    }

    // Runs when the hover changes, before the repaint.
    virtual void hoverChanged(bool hovered) { Q_UNUSED(hovered); }
    // True keeps the hover when the pointer leaves, e.g. while a dialog opened from it is up.
    virtual bool holdsHover() const { return false; }

    void enterEvent(QEnterEvent* event) override {
        setHovered(true);
        Base::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        if (!holdsHover())
            setHovered(false);
        Base::leaveEvent(event);
    }

private:
    void fadeTo(qreal end) {
        if (!m_fade) {
            m_progress = end;
            return;
        }
        m_fade->stop();
        m_fade->setStartValue(m_progress);
        m_fade->setEndValue(end);
        m_fade->start();
    }

    bool m_hovered = false;
    qreal m_progress = 0;
    QVariantAnimation* m_fade = nullptr;
};
