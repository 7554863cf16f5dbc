#pragma once

// The gallery: pictures of every window and pane in its main states, in light and dark
// appearance, written as PNGs under the build folder's gallery/ so that the look can be reviewed
// without running the app. Each picture is checked to be drawn before it is written.
//
// The windows are shown as on a desktop without a compositing manager, which is what most X11
// desktops run and what the offscreen platform gives: a frameless window is opaque there, with
// square corners and an edge. Where a compositor changes the look (see-through areas, round
// corners, no edge), a second picture shows it, named "-compositor" at the end.
//
//   for (auto appearance : Gallery::appearances()) {
//       Gallery::apply(appearance);
//       ChatPanel panel; panel.resize(360, 200); panel.show();
//       GALLERY_SAVE(&panel, "chat/empty", appearance);   // gallery/chat/empty-light.png
//       // Or, for a frameless window, both gallery/chat/empty-light.png and
//       // gallery/chat/empty-light-compositor.png:
//       GALLERY_SAVE_ON_EACH_DESKTOP(&panel, "chat/empty", appearance);
//   }

#include <QAbstractAnimation>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <vector>

#ifndef TOVIX_GALLERY_DIR
#error "TOVIX_GALLERY_DIR is set by tovix_add_test"
#endif

namespace Gallery {

// The animations' clock: it moves only when the gallery moves it, by the same steps in every run,
// so that a spinner, a shimmer or a fade is caught at the same moment each time and two runs give
// the same pictures.
class AnimationClock : public QAnimationDriver {
public:
    static AnimationClock& installed() {
        static AnimationClock* clock = [] {
            auto* created = new AnimationClock;
            created->install();
            return created;
        }();
        return *clock;
    }
    // Counted from the driver's (re)start, as Qt's own driver does: Qt adds it to the time the
    // driver started at, so an absolute count would make an animation begun after a pause jump
    // by every millisecond that passed before.
    qint64 elapsed() const override { return m_now - m_startedAt; }
    // Moves the clock on in frames, letting the views follow each one.
    void run(qint64 ms, qint64 frameMs = 16) {
        for (qint64 passed = 0; passed < ms; passed += frameMs) {
            m_now += frameMs;
            advance();
            QCoreApplication::processEvents();
        }
    }

private:
    AnimationClock() {
        connect(this, &QAnimationDriver::started, this, [this] { m_startedAt = m_now; });
    }

    qint64 m_now = 0;
    qint64 m_startedAt = 0;
};

// Lets `ms` of real time pass for timers and replies, and as much on the animations' clock.
inline void pause(int ms) {
    QTest::qWait(ms);
    AnimationClock::installed().run(ms);
}

// Runs the animations' clock until `done` holds (at most `maxMs` of it); whether it does.
template <typename Done> bool settle(Done done, int maxMs = 10000) {
    for (int passed = 0; passed < maxMs && !done(); passed += 16) {
        AnimationClock::installed().run(16);
        QTest::qWait(1);
    }
    return done();
}

// QTRY_VERIFY and QTRY_COMPARE for what an animation brings about.
#define GALLERY_SETTLE_VERIFY(expression) QVERIFY(Gallery::settle([&] { return bool(expression); }))
#define GALLERY_SETTLE_COMPARE(actual, expected)                                                   \
    do {                                                                                           \
        Gallery::settle([&] { return (actual) == (expected); });                                   \
        QCOMPARE(actual, expected);                                                                \
    } while (false)

enum class Appearance { light, dark };

inline std::vector<Appearance> appearances() {
    return {Appearance::light, Appearance::dark};
}

inline QString name(Appearance appearance) {
    return appearance == Appearance::light ? QStringLiteral("light") : QStringLiteral("dark");
}

// A desktop palette of each kind: the System theme preset and every palette-following control
// take their colours from it.
inline QPalette palette(Appearance appearance) {
    if (appearance == Appearance::light) {
        static QStyle* const fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        return fusion->standardPalette();
    }
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe8, 0xe8, 0xea);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window.lighter(110));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8c, 0x91));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3c, 0x41));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4c, 0x52));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x42, 0x48));
    p.setColor(QPalette::Mid, QColor(0x30, 0x32, 0x36));
    p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x5e, 0xa1, 0xff));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x72, 0x77));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x72, 0x77));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x72, 0x77));
    return p;
}

// Switches the whole application to the appearance and lets every themed view follow.
inline void apply(Appearance appearance) {
    static const bool styled = [] {
        QApplication::setStyle(QStringLiteral("Fusion"));
        // A blinking caret is shown or not depending on the wall clock: keep it steady.
        QApplication::setCursorFlashTime(0);
        return true;
    }();
    Q_UNUSED(styled);
    AnimationClock::installed();
    QApplication::setPalette(palette(appearance));
    // The theme reloads on the palette change; give it and the views a moment to repaint.
    QTest::qWait(150);
}

// What a desktop behind the window looks like, so that translucent windows read as they would.
inline QColor desktop(Appearance appearance) {
    return appearance == Appearance::light ? QColor(0xd5, 0xda, 0xe2) : QColor(0x24, 0x26, 0x2b);
}

// Whether a compositing manager blends the windows.
enum class Desktop { plain, compositor };

inline QString suffix(Desktop shownOn) {
    return shownOn == Desktop::compositor ? QStringLiteral("-compositor") : QString();
}

// Gives `window` an alpha channel, as WindowBackground::prepare does where a compositing manager
// runs, or takes it away again; the views that shape their content by it hear of the change as
// of a theme change.
inline void present(QWidget* window, Desktop shownOn) {
    const bool blended = shownOn == Desktop::compositor;
    if (window->testAttribute(Qt::WA_TranslucentBackground) == blended)
        return;
    window->setAttribute(Qt::WA_TranslucentBackground, blended);
    window->setAttribute(Qt::WA_NoSystemBackground, blended);
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &change);
    }
    window->update();
    QCoreApplication::processEvents();
}

// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
inline qreal contrast(const QColor& one, const QColor& other) {
    const auto luminance = [](const QColor& color) {
        const auto linear = [](qreal channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
               0.0722 * linear(color.blueF());
    };
    const qreal a = luminance(one) + 0.05;
    const qreal b = luminance(other) + 0.05;
    return qMax(a, b) / qMin(a, b);
}

// The colour a pixel of `image` shows over a page of `page`, its transparency blended.
inline QColor over(const QImage& image, QPoint at, const QColor& page) {
    const QColor pixel = image.pixelColor(at);
    const qreal alpha = pixel.alphaF();
    return QColor::fromRgbF(float(pixel.redF() * alpha + page.redF() * (1 - alpha)),
                            float(pixel.greenF() * alpha + page.greenF() * (1 - alpha)),
                            float(pixel.blueF() * alpha + page.blueF() * (1 - alpha)));
}

// Grabs the widget as shown, checks that it is drawn (the widget's size, not one flat colour,
// not fully transparent), lays it on a desktop-coloured margin and writes
// gallery/<path>-<appearance>.png (-compositor.png for that desktop: say which the widget's window
// is shown as). On failure `why` says what is wrong and nothing is written.
inline bool save(QWidget* widget, const QString& path, Appearance appearance, QString* why,
                 QSize expectedSize = {}, Desktop shownOn = Desktop::plain) {
    if (!widget->isVisible()) {
        widget->show();
    }
    QCoreApplication::processEvents();
    // Long enough for every fade and slide to end; a looping animation is caught where the same
    // steps always bring it.
    AnimationClock::installed().run(1024);
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    const QSize want = expectedSize.isValid() ? expectedSize : widget->size();
    if (image.size() != want) {
        *why = QStringLiteral("%1: picture is %2x%3, expected %4x%5")
                   .arg(path)
                   .arg(image.width())
                   .arg(image.height())
                   .arg(want.width())
                   .arg(want.height());
        return false;
    }
    QSet<QRgb> colours;
    bool anyOpaque = false;
    for (int y = 0; y < image.height() && colours.size() < 8; y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2) {
            if (qAlpha(line[x]) > 16)
                anyOpaque = true;
            colours.insert(line[x]);
        }
    }
    if (!anyOpaque || colours.size() < 3) {
        *why = QStringLiteral("%1: picture is blank").arg(path);
        return false;
    }
    const int margin = 24;
    QImage framed(image.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32);
    framed.fill(desktop(appearance));
    {
        QPainter painter(&framed);
        painter.drawImage(margin, margin, image);
    }
    const QString file = QStringLiteral(TOVIX_GALLERY_DIR "/%1-%2%3.png")
                             .arg(path, name(appearance), suffix(shownOn));
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!framed.save(file)) {
        *why = QStringLiteral("%1: cannot write %2").arg(path, file);
        return false;
    }
    return true;
}

// Saves the widget as shown on a desktop without a compositor, then as with one (its window
// blended for the picture only).
inline bool saveOnEachDesktop(QWidget* widget, const QString& path, Appearance appearance,
                              QString* why) {
    QWidget* window = widget->window();
    present(window, Desktop::plain);
    if (!save(widget, path, appearance, why))
        return false;
    present(window, Desktop::compositor);
    const bool saved = save(widget, path, appearance, why, {}, Desktop::compositor);
    present(window, Desktop::plain);
    return saved;
}

} // namespace Gallery

// Saves a picture of the widget in the gallery and fails the test when it is not drawn.
#define GALLERY_SAVE(widget, path, appearance)                                                     \
    do {                                                                                           \
        QString galleryWhy_;                                                                       \
        QVERIFY2(Gallery::save((widget), QStringLiteral(path), (appearance), &galleryWhy_),        \
                 qPrintable(galleryWhy_));                                                         \
    } while (false)

// Saves a picture of the widget on a desktop without a compositor and one with it.
#define GALLERY_SAVE_ON_EACH_DESKTOP(widget, path, appearance)                                     \
    do {                                                                                           \
        QString galleryWhy_;                                                                       \
        QVERIFY2(Gallery::saveOnEachDesktop((widget), QStringLiteral(path), (appearance),          \
                                            &galleryWhy_),                                         \
                 qPrintable(galleryWhy_));                                                         \
    } while (false)
