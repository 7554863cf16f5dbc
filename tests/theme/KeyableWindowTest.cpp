#include "models/KeyableWindow.h"
#include "models/KeyablePanel.h"
#include "theme/WindowBackground.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// On a real X server (Xvfb, no window manager), driven by xdotool.
class KeyableWindowTest : public QObject {
    Q_OBJECT
private slots:
    void windowTakesTyping();
    void panelTakesFocusOnClick();
    void panelStaysOnTop();
    void translucencyNeedsACompositor();
};

namespace {

template <typename Window> struct WithField {
    Window window;
    QLineEdit* field = new QLineEdit(&window);

    WithField() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        window.resize(240, 60);
    }
};

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

Display* display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

void KeyableWindowTest::windowTakesTyping() {
    WithField<KeyableWindow> w;
    QVERIFY(w.window.windowFlags().testFlag(Qt::FramelessWindowHint));
    w.window.makeKeyAndOrderFront();
    QVERIFY(waitActive(&w.window));
    w.field->setFocus();
    QVERIFY(xdotool({"type", "--delay", "10", "hello"}));
    QTRY_COMPARE(w.field->text(), QStringLiteral("hello"));
}

void KeyableWindowTest::panelTakesFocusOnClick() {
    WithField<KeyableWindow> other;
    other.window.move(400, 400);
    other.window.makeKeyAndOrderFront();
    QVERIFY(waitActive(&other.window));

    WithField<KeyablePanel> panel;
    panel.window.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.window.move(40, 40);
    panel.window.show();
    QVERIFY(waitExposed(&panel.window));
    QVERIFY(!panel.window.isActiveWindow());

    const QPoint target = panel.field->mapToGlobal(panel.field->rect().center());
    QVERIFY(xdotool({"mousemove", QString::number(target.x()), QString::number(target.y())}));
    QVERIFY(xdotool({"click", "1"}));
    QTRY_VERIFY(panel.window.isActiveWindow());
    QTRY_VERIFY(panel.field->hasFocus());
    QVERIFY(xdotool({"type", "--delay", "10", "abc"}));
    QTRY_COMPARE(panel.field->text(), QStringLiteral("abc"));
    QCOMPARE(other.field->text(), QString());
}

void KeyableWindowTest::panelStaysOnTop() {
    KeyablePanel panel;
    panel.resize(100, 100);
    panel.show();
    QVERIFY(waitExposed(&panel));
    Display* d = display();
    QVERIFY(d);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QCOMPARE(XGetWindowProperty(d, panel.winId(), state, 0, 32, False, XA_ATOM, &type, &format,
                                &count, &remaining, &data),
             Success);
    bool isAbove = false;
    for (unsigned long i = 0; data && i < count; ++i)
        isAbove = isAbove || reinterpret_cast<Atom*>(data)[i] == above;
    if (data)
        XFree(data);
    QVERIFY(isAbove);
}

void KeyableWindowTest::translucencyNeedsACompositor() {
    QVERIFY(!WindowBackground::translucencyAvailable());
    KeyableWindow plain;
    WindowBackground::prepare(&plain);
    QVERIFY(!plain.testAttribute(Qt::WA_TranslucentBackground));

    // Stand in for a compositing manager: own the selection a real one would own.
    Display* compositor = XOpenDisplay(nullptr);
    QVERIFY(compositor);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(compositor));
    const Window owner =
        XCreateSimpleWindow(compositor, DefaultRootWindow(compositor), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(compositor, XInternAtom(compositor, name.constData(), False), owner,
                       CurrentTime);
    XSync(compositor, False);

    QVERIFY(WindowBackground::translucencyAvailable());
    KeyableWindow glassy;
    WindowBackground::prepare(&glassy);
    QVERIFY(glassy.testAttribute(Qt::WA_TranslucentBackground));

    XCloseDisplay(compositor); // the selection goes with its owner
    QTRY_VERIFY(!WindowBackground::translucencyAvailable());
}

QTEST_MAIN(KeyableWindowTest)
#include "KeyableWindowTest.moc"
