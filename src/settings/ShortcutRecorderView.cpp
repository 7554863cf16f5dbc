#include "settings/ShortcutRecorderView.h"

#include "models/SettingsStore.h"
#include "platform/x11/X11QtDisplay.h"
#include "theme/Theme.h"
#include "theme/ThemedControlFrame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

// The one recorder that is recording: starting another ends it.
QPointer<ShortcutRecorderView> activeRecorder;

} // namespace

ShortcutRecorderView::ShortcutRecorderView(KeyShortcut::Saved saved,
                                           std::optional<HotkeyManager::Action> global,
                                           QWidget* parent)
    : PlainButton({}, parent), m_saved(saved), m_global(global), m_reader(global.has_value()) {
    setTextFont(Theme::monospaced(12));
    setPadding(12, 6);
    setMinimumLabelWidth(100 - 24);
    setLook([this](const PlainButton&) {
        Look look;
        look.content = m_isRecording ? Theme::accent() : Theme::foreground();
        look.fill = m_isRecording ? Theme::accent(0.1) : Theme::foreground(0.05);
        look.outline = m_isRecording ? Theme::accent() : ThemedControlFrame::hairlineColor();
        look.outlineWidth = 0.5;
        look.radius = Theme::controlRadius();
        return look;
    });
    connect(this, &QAbstractButton::clicked, this, &ShortcutRecorderView::startRecording);
    const QString code = QString::fromLatin1(saved.code.name);
    const QString mods = QString::fromLatin1(saved.mods.name);
    connect(&SettingsStore::shared(), &SettingsStore::changed, this,
            [this, code, mods](const QString& key) {
                if (key == code || key == mods)
                    refresh();
            });
    // The keyboard is ours only while the user records here: when another window or another
    // application takes the focus, its keys must not land here.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    stopRecording();
            });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        if (m_isRecording && focus != window()->windowHandle())
            stopRecording();
    });
    refresh();
}

ShortcutRecorderView::~ShortcutRecorderView() {
    releaseKeyboard();
    setFiltering(false);
}

void ShortcutRecorderView::refresh() {
    setText(m_isRecording ? recordingText : shortcut().displayString());
    updateGeometry();
    update();
}

void ShortcutRecorderView::startRecording() {
    if (activeRecorder && activeRecorder != this)
        activeRecorder->stopRecording();
    if (m_isRecording)
        return;
    m_reader.clear();
    if (!holdKeyboard()) {
        emit refused(keyboardHeldText);
        return;
    }
    activeRecorder = this;
    setFiltering(true);
    m_isRecording = true;
    refresh();
    emit recordingChanged(true);
}

void ShortcutRecorderView::stopRecording() {
    releaseKeyboard();
    setFiltering(false);
    m_reader.clear();
    if (activeRecorder == this)
        activeRecorder = nullptr;
    if (!m_isRecording)
        return;
    m_isRecording = false;
    refresh();
    emit recordingChanged(false);
}

bool ShortcutRecorderView::holdKeyboard() {
    // As desktop shortcut editors do: every chord reaches the recorder, also one that another
    // application or one of our own hot keys holds, and none of them fires.
    QWindow* window = this->window()->windowHandle();
    if (window && window->setKeyboardGrabEnabled(true)) {
        m_keyboardHolder = window;
        return true;
    }
    // Only a shown window on an X display can hold the keyboard; elsewhere (offscreen) the key
    // filter alone takes the keys.
    return QGuiApplication::platformName() != QLatin1String("xcb") || !window ||
           !window->isExposed();
}

void ShortcutRecorderView::releaseKeyboard() {
    if (!m_keyboardHolder)
        return;
    m_keyboardHolder->setKeyboardGrabEnabled(false);
    m_keyboardHolder = nullptr;
    // Keys pressed from now on go where they belong, not only once the event loop runs.
    X11QtDisplay::flush();
}

void ShortcutRecorderView::setFiltering(bool on) {
    if (on == m_filtering || !qApp)
        return;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    m_filtering = on;
}

void ShortcutRecorderView::applyRecordedShortcut(int keyCode, int modifiers) {
    const KeyShortcut taken{keyCode, modifiers};
    taken.save(m_saved);
    stopRecording();
    if (m_global)
        HotkeyManager::shared().registerHotkey(*m_global, keyCode, modifiers);
}

bool ShortcutRecorderView::isInAnotherWindow(QObject* watched) const {
    QWindow* target = nullptr;
    if (watched->isWindowType())
        target = static_cast<QWindow*>(watched);
    else if (watched->isWidgetType())
        target = static_cast<QWidget*>(watched)->window()->windowHandle();
    return target && target != window()->windowHandle();
}

bool ShortcutRecorderView::eventFilter(QObject* watched, QEvent* event) {
    if (!m_isRecording)
        return PlainButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click anywhere but on the recorder ends the recording, and the click goes on.
        if (watched->isWidgetType() && watched != this)
            stopRecording();
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The user types somewhere else (our own chat): the key goes there, not into a shortcut.
        if (isInAnotherWindow(watched)) {
            stopRecording();
            return false;
        }
        if (event->type() == QEvent::KeyRelease) {
            m_reader.release(*static_cast<QKeyEvent*>(event));
            return false;
        }
        if (event->type() == QEvent::KeyPress)
            return takeKey(static_cast<QKeyEvent*>(event));
        // No application shortcut fires while recording; the press itself follows.
        event->accept();
        return true;
    default:
        return PlainButton::eventFilter(watched, event);
    }
}

bool ShortcutRecorderView::takeKey(QKeyEvent* event) {
    const ShortcutChordReader::Verdict verdict = m_reader.press(*event);
    switch (verdict.kind) {
    case ShortcutChordReader::Kind::wait:
        break;
    case ShortcutChordReader::Kind::cancel:
        stopRecording();
        break;
    case ShortcutChordReader::Kind::refuse:
        emit refused(verdict.reason);
        break;
    case ShortcutChordReader::Kind::take:
        // Stored after the event has been handled, as the key press is swallowed here.
        QTimer::singleShot(0, this, [this, taken = verdict.shortcut] {
            if (m_isRecording)
                applyRecordedShortcut(taken.keyCode, taken.modifiers);
        });
        break;
    }
    return true;
}

void ShortcutRecorderView::hideEvent(QHideEvent* event) {
    // The pane or the window closed: no key elsewhere in the application becomes a shortcut.
    stopRecording();
    PlainButton::hideEvent(event);
}
