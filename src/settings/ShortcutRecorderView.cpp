#include "settings/ShortcutRecorderView.h"

#include "models/CarbonKeys.h"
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
    : PlainButton({}, parent), m_saved(saved), m_global(global) {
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
    // The keyboard is ours while recording: another application's keys must not land here.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    stopRecording();
            });
    refresh();
}

ShortcutRecorderView::~ShortcutRecorderView() {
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
    activeRecorder = this;
    setFiltering(true);
    if (m_isRecording)
        return;
    m_isRecording = true;
    refresh();
    emit recordingChanged(true);
}

void ShortcutRecorderView::stopRecording() {
    setFiltering(false);
    if (activeRecorder == this)
        activeRecorder = nullptr;
    if (!m_isRecording)
        return;
    m_isRecording = false;
    refresh();
    emit recordingChanged(false);
}

void ShortcutRecorderView::setFiltering(bool on) {
    if (on == m_filtering || !qApp)
        return;
    if (on) {
        qApp->installEventFilter(this);
        // As desktop shortcut editors do: every chord reaches the recorder, also one that
        // another application or one of our own hot keys holds, and none of them fires.
        QWindow* window = this->window()->windowHandle();
        if (window && window->setKeyboardGrabEnabled(true))
            m_keyboardHolder = window;
    } else {
        if (m_keyboardHolder) {
            m_keyboardHolder->setKeyboardGrabEnabled(false);
            // Keys pressed from now on go where they belong, not only once the event loop runs.
            X11QtDisplay::flush();
        }
        m_keyboardHolder = nullptr;
        qApp->removeEventFilter(this);
    }
    m_filtering = on;
}

void ShortcutRecorderView::applyRecordedShortcut(int keyCode, int modifiers) {
    const KeyShortcut taken{keyCode, modifiers};
    taken.save(m_saved);
    stopRecording();
    if (m_global)
        HotkeyManager::shared().registerHotkey(*m_global, keyCode, modifiers);
}

bool ShortcutRecorderView::eventFilter(QObject* watched, QEvent* event) {
    if (!m_isRecording)
        return PlainButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No application shortcut fires while recording; the press itself follows.
        event->accept();
        return true;
    case QEvent::KeyPress:
        return takeKey(static_cast<QKeyEvent*>(event));
    default:
        return PlainButton::eventFilter(watched, event);
    }
}

bool ShortcutRecorderView::takeKey(QKeyEvent* event) {
    // A modifier, or a layout switch (Shift pressed with Alt where Alt+Shift switches the
    // layout), is held with the key to come.
    if (event->isAutoRepeat() || KeyShortcut::isModifierPress(*event))
        return true;
    // Taken without AltGr, the chord would be another shortcut than the one pressed.
    if (KeyShortcut::holdsAltGr(*event)) {
        emit refused(altGrText);
        return true;
    }
    // The chat input reads its keys while the user types.
    if (!m_global && KeyShortcut::typesText(*event)) {
        emit refused(typesTextText);
        return true;
    }
    std::optional<KeyShortcut> shortcut = KeyShortcut::fromKeyEvent(*event);
    // Shift+Tab arrives as its own key.
    if (!shortcut && event->key() == Qt::Key_Backtab)
        shortcut = KeyShortcut{48, CarbonKeys::carbonModifiers(event->modifiers()) |
                                       CarbonKeys::shiftMask};
    if (!shortcut) {
        emit refused(unusableKeyText);
        return true;
    }
    if (m_global && shortcut->modifiers == 0) {
        emit refused(needsModifierText);
        return true;
    }
    // Stored after the event has been handled, as the key press is swallowed here.
    QTimer::singleShot(0, this, [this, taken = *shortcut] {
        if (m_isRecording)
            applyRecordedShortcut(taken.keyCode, taken.modifiers);
    });
    return true;
}

void ShortcutRecorderView::hideEvent(QHideEvent* event) {
    // The pane or the window closed: no key elsewhere in the application becomes a shortcut.
    stopRecording();
    PlainButton::hideEvent(event);
}
