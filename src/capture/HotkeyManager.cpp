#include "capture/HotkeyManager.h"

#include "capture/FinderIntegration.h"
#include "models/CarbonKeys.h"
#include "platform/Keysyms.h"
#include "platform/Log.h"

#include <QPointer>
#include <QTimer>

#include <limits>
#include <utility>

QString HotkeyManager::toString(Action action) {
    switch (action) {
    case Action::quickActions:
        return QStringLiteral("quickActions");
    case Action::floatingChat:
        return QStringLiteral("floatingChat");
    case Action::history:
        return QStringLiteral("history");
    }
    return {};
}

std::optional<HotkeyManager::Action> HotkeyManager::actionFromString(const QString& text) {
    for (const Action action : {Action::quickActions, Action::floatingChat, Action::history}) {
        if (toString(action) == text)
            return action;
    }
    return std::nullopt;
}

namespace {
HotkeyManager* sharedOverride = nullptr;
} // namespace

HotkeyManager& HotkeyManager::shared() {
    if (sharedOverride)
        return *sharedOverride;
    static HotkeyManager* instance = new HotkeyManager(CapturePlatform::x11());
    return *instance;
}

void HotkeyManager::setShared(HotkeyManager* instance) {
    sharedOverride = instance;
}

HotkeyManager::HotkeyManager(CapturePlatform platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_takenRetry(new QTimer(this)) {
    // Another application may let its combination go at any time, and says nothing when it does.
    m_takenRetry->setInterval(takenRetryMs);
    connect(m_takenRetry, &QTimer::timeout, this, &HotkeyManager::retryTakenHotkeys);
    installEventHandler();
    startOptionKeyMonitor();
}

HotkeyManager::~HotkeyManager() {
    unregisterAllHotkeys();
    stopOptionKeyMonitor();
    if (m_platform.hotkeys) {
        m_platform.hotkeys->onPressed = nullptr;
        m_platform.hotkeys->onRegrabbed = nullptr;
    }
}

void HotkeyManager::installEventHandler() {
    const CaptureAvailability availability =
        m_platform.availability ? m_platform.availability() : CaptureAvailability{};
    if (!m_platform.hotkeys || !availability.ok) {
        Log::line(QStringLiteral("❌ Failed to install event handler: ") +
                  (availability.reason.isEmpty() ? QStringLiteral("no hot-key service")
                                                 : availability.reason));
        return;
    }
    m_platform.hotkeys->onPressed = [this](quint32 id) { handleHotkeyEvent(id); };
    m_platform.hotkeys->onRegrabbed = [this](quint32 id, int status) { handleRegrab(id, status); };
}

int HotkeyManager::handleHotkeyEvent(quint32 id) {
    if (!m_platform.isSignedIn || !m_platform.isSignedIn()) {
        Log::line(QStringLiteral("🔒 User not authenticated, ignoring hotkey"));
        return eventNotHandledStatus;
    }
    QTimer::singleShot(0, this, [this, id] { dispatchHotkeyAction(id); });
    return 0;
}

void HotkeyManager::dispatchHotkeyAction(quint32 id) {
    const std::function<void()>* callback = nullptr;
    if (id == hotkeyId(Action::quickActions))
        callback = &onQuickActionsTriggered;
    else if (id == hotkeyId(Action::floatingChat))
        callback = &onFloatingChatTriggered;
    else if (id == hotkeyId(Action::history))
        callback = &onHistoryTriggered;
    if (callback && *callback)
        (*callback)();
}

ModifierKeys HotkeyManager::modifierKeysFromCarbon(qint64 modifiers) {
    ModifierKeys keys;
    if (modifiers & CarbonKeys::commandMask)
        keys |= ModifierKey::command;
    if (modifiers & CarbonKeys::shiftMask)
        keys |= ModifierKey::shift;
    if (modifiers & CarbonKeys::optionMask)
        keys |= ModifierKey::option;
    if (modifiers & CarbonKeys::controlMask)
        keys |= ModifierKey::control;
    return keys;
}

int HotkeyManager::carbonModifiers(ModifierKeys keys) {
    int modifiers = 0;
    if (keys & ModifierKey::command)
        modifiers |= CarbonKeys::commandMask;
    if (keys & ModifierKey::shift)
        modifiers |= CarbonKeys::shiftMask;
    if (keys & ModifierKey::option)
        modifiers |= CarbonKeys::optionMask;
    if (keys & ModifierKey::control)
        modifiers |= CarbonKeys::controlMask;
    return modifiers;
}

void HotkeyManager::setHotkeysAllowed(bool allowed) {
    if (std::exchange(m_hotkeysAllowed, allowed) == allowed || allowed)
        return;
    unregisterAllHotkeys();
}

void HotkeyManager::registerHotkey(Action action, qint64 keyCode, qint64 modifiers) {
    if (!m_hotkeysAllowed)
        return;
    const auto current = m_currentShortcuts.find(action);
    if (current != m_currentShortcuts.end() && current->second.keyCode == keyCode &&
        current->second.modifiers == modifiers)
        return;
    ungrabHotkey(action);
    registerPlatformHotkey(action, keyCode, modifiers);
    // Remembered even when the grab failed, so asking again for it does nothing.
    m_currentShortcuts[action] = Shortcut{keyCode, modifiers};
}

bool HotkeyManager::registerPlatformHotkey(Action action, qint64 keyCode, qint64 modifiers) {
    const QString name = toString(action);
    constexpr qint64 maxValue = std::numeric_limits<quint32>::max();
    if (keyCode < 0 || keyCode > maxValue || modifiers < 0 || modifiers > maxValue) {
        Log::line(QStringLiteral("❌ Failed to register hotkey for %1: key code or modifiers out of "
                                 "range")
                      .arg(name));
        setFailure(action, failureFor(hotkeyId(action), unusableKeyStatus, keyCode));
        return false;
    }
    std::optional<quint32> keysym = m_platform.keysymForKeyCode
                                        ? m_platform.keysymForKeyCode(static_cast<int>(keyCode))
                                        : std::nullopt;
    // A modifier or a layout switch is no shortcut's key: grabbed, every press of it (every
    // layout switch) would fire the hot key.
    if (keysym && Keysyms::isModifierOrGroupSwitch(*keysym))
        keysym.reset();
    int status = unusableKeyStatus;
    if (keysym && m_platform.hotkeys) {
        status =
            m_platform.hotkeys->grab(hotkeyId(action), *keysym, modifierKeysFromCarbon(modifiers));
        // A combination without a key in the layout in use, or one that is taken now, is held all
        // the same, waiting for a layout that has it or to be tried again, and released with the
        // others.
        if (HotkeyRegistrar::isHeld(status))
            m_registeredHotkeys[name] = hotkeyId(action);
    } else if (keysym) {
        status = HotkeyRegistrar::noDisplayStatus;
    }
    if (status != 0) {
        Log::line(QStringLiteral("❌ Failed to register hotkey for %1: %2")
                      .arg(name, failureReason(status, keyCode)));
        setFailure(action, failureFor(hotkeyId(action), status, keyCode));
        return false;
    }
    setFailure(action, std::nullopt);
    Log::line(QStringLiteral("✅ Registered hotkey for ") + name);
    return true;
}

void HotkeyManager::handleRegrab(quint32 id, int status) {
    for (const Action action : {Action::quickActions, Action::floatingChat, Action::history}) {
        if (hotkeyId(action) != id)
            continue;
        // Still held, grabbed or waiting for its key, until it is unregistered.
        const QString name = toString(action);
        const auto current = m_currentShortcuts.find(action);
        if (!m_registeredHotkeys.count(name) || current == m_currentShortcuts.end()) {
            if (m_platform.hotkeys)
                m_platform.hotkeys->ungrab(id);
            continue;
        }
        const qint64 keyCode = current->second.keyCode;
        const std::optional<Failure> failure = failureFor(id, status, keyCode);
        if (failure == failureOf(action))
            continue;
        if (failure)
            Log::line(QStringLiteral("❌ Failed to register hotkey for %1: %2")
                          .arg(name, failureReason(status, keyCode)));
        else
            Log::line(QStringLiteral("✅ Registered hotkey for ") + name);
        setFailure(action, failure);
    }
}

std::optional<HotkeyManager::Failure> HotkeyManager::failureFor(quint32 id, int status,
                                                                qint64 keyCode) const {
    if (status == 0)
        return std::nullopt;
    Failure failure{status, keyCode, {}};
    if (status == layoutSwitchStatus && m_platform.hotkeys) {
        const HotkeyRegistrar::LayoutSwitch taken = m_platform.hotkeys->layoutSwitch(id);
        failure.layoutSwitch = LayoutSwitch{carbonModifiers(taken.modifiers), taken.withKey};
    }
    return failure;
}

QString HotkeyManager::failureReason(int status, qint64 keyCode) {
    switch (status) {
    case takenStatus:
        return QStringLiteral("taken by another application");
    case noKeyStatus:
        return QStringLiteral("no %1 key in this keyboard layout")
            .arg(CarbonKeys::name(static_cast<int>(keyCode)));
    case altGrKeyStatus:
        return QStringLiteral("%1 only with AltGr in this keyboard layout")
            .arg(CarbonKeys::name(static_cast<int>(keyCode)));
    case layoutSwitchStatus:
        return QStringLiteral("its keys switch the keyboard layout");
    case unusableKeyStatus:
        return QStringLiteral("key code %1 names no key").arg(keyCode);
    case HotkeyRegistrar::noDisplayStatus:
        return QStringLiteral("no X display");
    default:
        return QStringLiteral("X error %1").arg(status);
    }
}

std::optional<int> HotkeyManager::registrationFailure(Action action) const {
    const std::optional<Failure> failure = failureOf(action);
    if (!failure)
        return std::nullopt;
    return failure->status;
}

qint64 HotkeyManager::failedKeyCode(Action action) const {
    const std::optional<Failure> failure = failureOf(action);
    return failure ? failure->keyCode : 0;
}

HotkeyManager::LayoutSwitch HotkeyManager::layoutSwitch(Action action) const {
    const std::optional<Failure> failure = failureOf(action);
    return failure ? failure->layoutSwitch : LayoutSwitch{};
}

void HotkeyManager::retryTakenHotkeys() {
    if (m_platform.hotkeys && !m_failures.empty())
        m_platform.hotkeys->retryTaken();
}

void HotkeyManager::setTakenRetryInterval(int ms) {
    m_takenRetry->setInterval(ms);
}

QStringList HotkeyManager::failedHotkeys() const {
    QStringList names;
    for (const auto& [action, status] : m_failures)
        names.append(toString(action));
    return names;
}

std::optional<HotkeyManager::Failure> HotkeyManager::failureOf(Action action) const {
    const auto it = m_failures.find(action);
    if (it == m_failures.end())
        return std::nullopt;
    return it->second;
}

void HotkeyManager::setFailure(Action action, std::optional<Failure> failure) {
    const std::optional<Failure> before = failureOf(action);
    if (failure)
        m_failures[action] = *failure;
    else
        m_failures.erase(action);
    bool taken = false;
    for (const auto& [other, itsFailure] : m_failures)
        taken = taken || itsFailure.status == takenStatus;
    if (!taken)
        m_takenRetry->stop();
    else if (!m_takenRetry->isActive())
        m_takenRetry->start();
    // Another key failing for the same reason is news too: the row names the key.
    if (before != failure)
        emit failedHotkeysChanged();
}

void HotkeyManager::unregisterHotkey(Action action) {
    // Forgotten, so that asking again for the same shortcut grabs it again.
    m_currentShortcuts.erase(action);
    setFailure(action, std::nullopt);
    ungrabHotkey(action);
}

void HotkeyManager::ungrabHotkey(Action action) {
    const QString name = toString(action);
    const auto it = m_registeredHotkeys.find(name);
    if (it == m_registeredHotkeys.end())
        return;
    if (m_platform.hotkeys)
        m_platform.hotkeys->ungrab(it->second);
    m_registeredHotkeys.erase(it);
    Log::line(QStringLiteral("🔌 Unregistered hotkey for ") + name);
}

void HotkeyManager::unregisterAllHotkeys() {
    for (const auto& [name, id] : m_registeredHotkeys) {
        if (m_platform.hotkeys)
            m_platform.hotkeys->ungrab(id);
    }
    m_registeredHotkeys.clear();
    m_currentShortcuts.clear();
    if (!m_failures.empty()) {
        m_failures.clear();
        m_takenRetry->stop();
        emit failedHotkeysChanged();
    }
}

void HotkeyManager::startOptionKeyMonitor() {
    if (!m_platform.input)
        return;
    m_platform.input->onModifiersChanged = [this](ModifierKeys flags) {
        handleFlagsChanged(flags);
    };
    m_platform.input->onOtherKeyPressed = [this] { handleOtherKeyPressed(); };
    m_platform.input->onLost = [this](const QString& reason) {
        Log::line(QStringLiteral("⚠️ Option-key monitor lost the display: ") + reason);
        setOptionKeyMonitorActive(false);
    };
    const CaptureAvailability availability =
        m_platform.availability ? m_platform.availability() : CaptureAvailability{};
    if (!availability.ok || !m_platform.input->start()) {
        Log::line(QStringLiteral("⚠️ Option-key monitor not started: ") +
                  (availability.ok ? m_platform.input->lastError() : availability.reason));
        return;
    }
    setOptionKeyMonitorActive(true);
}

void HotkeyManager::stopOptionKeyMonitor() {
    if (m_platform.input) {
        m_platform.input->stop();
        m_platform.input->onModifiersChanged = nullptr;
        m_platform.input->onOtherKeyPressed = nullptr;
        m_platform.input->onLost = nullptr;
    }
    setOptionKeyMonitorActive(false);
}

void HotkeyManager::setOptionKeyMonitorActive(bool active) {
    if (active == m_isOptionKeyMonitorActive)
        return;
    m_isOptionKeyMonitorActive = active;
    emit isOptionKeyMonitorActiveChanged();
}

void HotkeyManager::handleFlagsChanged(ModifierKeys flags) {
    // A tap starts only when Option itself goes down: Option left held after Shift+Option was
    // pressed together is no lone press.
    const bool optionWentDown =
        flags.testFlag(ModifierKey::option) && !m_lastFlags.testFlag(ModifierKey::option);
    m_lastFlags = flags;
    if (!m_platform.isSignedIn || !m_platform.isSignedIn())
        return;
    const bool option = flags.testFlag(ModifierKey::option);
    const bool shift = flags.testFlag(ModifierKey::shift);
    if (flags.testFlag(ModifierKey::command) || flags.testFlag(ModifierKey::control)) {
        if (option) {
            m_wasOptionKeyAlone = false;
            return;
        }
        release(true);
        return;
    }
    if (option) {
        if (shift) {
            m_wasOptionKeyAlone = false;
            return;
        }
        if (!m_optionKeyDownTime && optionWentDown) {
            m_optionKeyDownTime = m_platform.nowMs ? m_platform.nowMs() : 0;
            m_wasOptionKeyAlone = true;
        }
        return;
    }
    release(shift);
}

void HotkeyManager::handleOtherKeyPressed() {
    // On Linux Alt is the shortcut modifier (Alt+Tab, Alt+F, the Alt+Space hot key itself):
    // a press of Alt that carried a key is no tap.
    if (m_optionKeyDownTime)
        m_wasOptionKeyAlone = false;
}

void HotkeyManager::release(bool anotherModifierHeld) {
    if (!m_optionKeyDownTime) {
        if (anotherModifierHeld)
            m_wasOptionKeyAlone = false;
        return;
    }
    const qint64 now = m_platform.nowMs ? m_platform.nowMs() : 0;
    const qint64 held = now - *m_optionKeyDownTime;
    if (m_wasOptionKeyAlone && held < maxTapDurationMs &&
        FinderIntegration::isFinderFrontmost(m_platform.apps.get())) {
        QPointer<HotkeyManager> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->onOptionKeyTapped)
                self->onOptionKeyTapped();
        });
    }
    m_optionKeyDownTime.reset();
    m_wasOptionKeyAlone = true;
}
