// A small X client for the desktop-capture tests: one line of text in a window of its own, in a
// process of its own. Its WM_CLASS instance comes from Qt's "-name" option, so a test can make it
// stand for a browser or a file manager. It prints "READY <window id>" once shown,
// "SELECTION <text>" whenever its selection changes, and "PRIMARY <text>" once it has offered the
// desktop its selection (the X primary selection, taken on the mouse release that ends a drag), so
// that a test can wait for that instead of for a time. With --report-keys it prints "KEY <keys>"
// for every key press that reaches it, modifiers alone left out (for example "KEY Alt+Space"). With
// --own-clipboard it first puts text, HTML, an image and a private format on the clipboard, and
// prints "CLIPBOARD" once it owns it.
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

namespace {
void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Reports the key presses that reach the window.
class KeyReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A modifier alone is no key of its own.
            const int code = key->key();
            if (code != Qt::Key_Alt && code != Qt::Key_Shift && code != Qt::Key_Control &&
                code != Qt::Key_Meta && code != Qt::Key_AltGr)
                say(QStringLiteral("KEY ") + QKeySequence(key->keyCombination()).toString());
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption textOption("text", "Text shown", "text", "The quick brown fox jumps");
    QCommandLineOption geometryOption("place", "x,y,w,h", "place", "100,100,700,60");
    QCommandLineOption clipboardOption("own-clipboard", "Own a clipboard of several formats");
    QCommandLineOption keysOption("report-keys", "Print the key presses that reach the window");
    parser.addOptions({textOption, geometryOption, clipboardOption, keysOption});
    parser.process(app);

    const QStringList g = parser.value(geometryOption).split(',');
    QLineEdit edit(parser.value(textOption));
    QFont font = edit.font();
    font.setPixelSize(24);
    edit.setFont(font);
    edit.setWindowFlag(Qt::FramelessWindowHint);
    edit.setFixedSize(g.value(2).toInt(), g.value(3).toInt());
    edit.move(g.value(0).toInt(), g.value(1).toInt());
    QObject::connect(&edit, &QLineEdit::selectionChanged,
                     [&edit] { say(QStringLiteral("SELECTION ") + edit.selectedText()); });
    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::selectionChanged, [clipboard] {
        if (clipboard->ownsSelection())
            say(QStringLiteral("PRIMARY ") + clipboard->text(QClipboard::Selection));
    });
    KeyReporter keys;
    if (parser.isSet(keysOption))
        edit.installEventFilter(&keys);
    edit.show();

    if (parser.isSet(clipboardOption)) {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("saved text"));
        data->setHtml(QStringLiteral("<b>saved</b>"));
        QImage image(32, 16, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        data->setImageData(image);
        data->setData(QStringLiteral("application/x-tovix-test"), QByteArray("private\0bytes", 13));
        QGuiApplication::clipboard()->setMimeData(data);
        say(QStringLiteral("CLIPBOARD"));
    }
    QTimer::singleShot(0, &edit, [&edit] {
        edit.activateWindow();
        say(QStringLiteral("READY %1").arg(edit.winId()));
    });
    return app.exec();
}
