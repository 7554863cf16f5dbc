#include "theme/WindowBackground.h"

#include "platform/x11/X11QtDisplay.h"
#include "theme/Contrast.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QColor>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace {

const QString edgeName = QStringLiteral("windowEdge");

// The edge over a window-filling view. It sits above the view's other children, takes no input,
// and draws only while the window is opaque.
class WindowEdge : public QWidget {
public:
    explicit WindowEdge(QWidget* content) : QWidget(content) {
        setObjectName(edgeName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(content->rect());
        raise();
        show();
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            switch (event->type()) {
            case QEvent::Resize:
                setGeometry(parentWidget()->rect());
                break;
            // A child added later would otherwise cover the edge.
            case QEvent::ChildAdded:
            case QEvent::ChildPolished:
                raise();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        if (WindowBackground::isSeeThrough(this))
            return;
        QPainter painter(this);
        painter.setPen(QPen(WindowBackground::edgeColor(ThemeManager::shared()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

bool WindowBackground::translucencyAvailable() {
    return X11QtDisplay::hasCompositingManager();
}

void WindowBackground::prepare(QWidget* window) {
    if (window && translucencyAvailable()) {
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAttribute(Qt::WA_NoSystemBackground);
    }
}

bool WindowBackground::isSeeThrough(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    return top && top->testAttribute(Qt::WA_TranslucentBackground);
}

QPainterPath WindowBackground::shape(const QWidget* window, const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (isSeeThrough(window) && radius > 0)
        path.addRoundedRect(rect, radius, radius);
    else
        path.addRect(rect);
    return path;
}

void WindowBackground::paint(QPainter& painter, const QWidget* window, const QRectF& rect,
                             qreal radius, const ThemeManager& theme) {
    const QPainterPath outline = shape(window, rect, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (const auto overlay = theme.glassOverlayGradient()) {
        QColor backdrop = theme.backgroundColor(theme.preset());
        if (isSeeThrough(window))
            backdrop.setAlphaF(glassOpacity);
        painter.fillPath(outline, backdrop);
        painter.fillPath(outline, QBrush(*overlay));
    } else {
        painter.fillPath(outline, theme.backgroundView());
    }
    painter.restore();
}

void WindowBackground::addEdge(QWidget* content) {
    if (content && !content->findChild<QWidget*>(edgeName, Qt::FindDirectChildrenOnly))
        new WindowEdge(content);
}

QColor WindowBackground::edgeColor(const ThemeManager& theme) {
    QColor background = theme.backgroundColor(theme.preset());
    background.setAlpha(255);
    QColor toward = theme.foregroundColor(theme.preset());
    toward.setAlpha(255);
    // Contrast ratios are quotients of luminance + 0.05: the geometric middle of two ends stands
    // as far from one as from the other. A dark window's ends are itself and a white page (a
    // black one is further still), a light window's a black page and itself.
    const qreal start = Contrast::luminance(background);
    const bool dark = start < std::sqrt(1.05 * 0.05) - 0.05;
    const qreal target =
        dark ? std::sqrt((start + 0.05) * 1.05) - 0.05 : std::sqrt(0.05 * (start + 0.05)) - 0.05;
    if ((Contrast::luminance(toward) - target) * (start - target) >= 0)
        toward = dark ? QColor(Qt::white) : QColor(Qt::black);
    // Luminance moves steadily from one end to the other: halve the way until it is met.
    qreal near = 0;
    qreal far = 1;
    for (int step = 0; step < 20; ++step) {
        const qreal amount = (near + far) / 2;
        const bool beyond =
            (Contrast::luminance(Theme::mixed(background, toward, amount)) - target) *
                (start - target) <
            0;
        (beyond ? far : near) = amount;
    }
    return Theme::mixed(background, toward, far);
}
