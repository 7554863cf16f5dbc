#include "settings/SentimentButton.h"

#include "theme/Theme.h"

#include <QFont>
#include <QPainter>

SentimentButton::SentimentButton(FeedbackSentiment sentiment, QWidget* parent)
    : QAbstractButton(parent), m_sentiment(sentiment) {
    setText(emoji(sentiment));
    setToolTip(toString(sentiment));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    setFont(Theme::emoji(20));
    m_spring.setDuration(220);
    m_spring.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(&m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_emphasis = value.toReal();
        update();
    });
}

void SentimentButton::setChosen(bool chosen) {
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    m_spring.stop();
    m_spring.setStartValue(m_emphasis);
    m_spring.setEndValue(chosen ? 1.0 : 0.0);
    m_spring.start();
}

void SentimentButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(qBound<qreal>(0.5, 0.5 + 0.5 * m_emphasis, 1.0));
    const qreal scale = 1 + 0.1 * m_emphasis;
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    p.setFont(font());
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}
