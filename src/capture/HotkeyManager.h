#pragma once

#include "capture/CapturePlatform.h"
#include "platform/GlobalInput.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

// The three system-wide shortcuts (quick actions, floating chat, history) and the Option-key tap:
// a lone, short press and release of Alt while a file manager is in front. Both do nothing while
// no user is signed in. Callbacks run on the main thread after the event handler has returned.
class HotkeyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOptionKeyMonitorActive READ isOptionKeyMonitorActive NOTIFY
                   isOptionKeyMonitorActiveChanged)
    Q_PROPERTY(QStringList failedHotkeys READ failedHotkeys NOTIFY failedHotkeysChanged)
public:
    enum class Action { quickActions, floatingChat, history };
    static QString toString(Action action);
    static std::optional<Action> actionFromString(const QString& text);
    // The identifier each action's hot key is registered under: its position plus one.
    static quint32 hotkeyId(Action action) { return static_cast<quint32>(action) + 1; }

    // The status a hot-key press returns when nobody is signed in: passed on, not handled.
    static constexpr int eventNotHandledStatus = -9874;
    // The failure of a combination that another application holds.
    static constexpr int takenStatus = HotkeyRegistrar::takenStatus;
    // The failure of a combination whose key the keyboard layout lacks: it waits for its key.
    static constexpr int noKeyStatus = HotkeyRegistrar::noKeyStatus;
    // The failure of a combination whose symbol the layout types only with AltGr: it waits for
    // its key.
    static constexpr int altGrKeyStatus = HotkeyRegistrar::altGrKeyStatus;
    // The failure of a combination that the keyboard's layout switch takes (see
    // layoutSwitch()).
    static constexpr int layoutSwitchStatus = HotkeyRegistrar::layoutSwitchStatus;
    // The failure of a stored key code that names no key, or a code or mask out of range.
    static constexpr int unusableKeyStatus = -3;
    static constexpr qint64 maxTapDurationMs = 300;
    // How often a combination that another application holds is tried again.
    static constexpr int takenRetryMs = 30000;

    // The one instance, made on first use on the X11 desktop.
    static HotkeyManager& shared();
    // Makes `instance` the one that shared() returns (tests hand in one on a fake desktop);
    // nullptr returns to the built-in one.
    static void setShared(HotkeyManager* instance);

    explicit HotkeyManager(CapturePlatform platform, QObject* parent = nullptr);
    ~HotkeyManager() override;

    bool isOptionKeyMonitorActive() const { return m_isOptionKeyMonitorActive; }

    // `keyCode` and `modifiers` are the stored shortcut: a Carbon key code and modifier mask
    // (command 256, shift 512, option 2048, control 4096).
    void registerHotkey(Action action, qint64 keyCode, qint64 modifiers);
    // Releases the hot key; registering it again, with the same shortcut too, grabs it anew.
    void unregisterHotkey(Action action);
    // While held back, registering grabs nothing (an X grab never passes its key on, so a hot
    // key that cannot act must not be grabbed); holding back releases every hot key. Whoever
    // allows them again registers them afresh.
    void setHotkeysAllowed(bool allowed);
    void unregisterAllHotkeys();
    // Whether the hot key of `action` is grabbed now.
    bool isRegistered(Action action) const {
        return m_registeredHotkeys.count(toString(action)) && !m_failures.count(action);
    }
    // Why the last registration of `action` failed: the platform's status (takenStatus when
    // another application holds the combination, noKeyStatus when no key has it,
    // unusableKeyStatus for a key code of no key); nothing while it is registered or not asked
    // for.
    std::optional<int> registrationFailure(Action action) const;
    // The stored key code of the shortcut whose registration failed (see registrationFailure).
    qint64 failedKeyCode(Action action) const;
    // For a registration that failed with layoutSwitchStatus: what of the shortcut switches the
    // keyboard layout, as a Carbon modifier mask and whether its key too.
    struct LayoutSwitch {
        int modifiers = 0;
        bool withKey = false;
        bool operator==(const LayoutSwitch&) const = default;
    };
    LayoutSwitch layoutSwitch(Action action) const;
    // Why a registration of the key `keyCode` failed with `status`, in words for the log.
    static QString failureReason(int status, qint64 keyCode);
    // The actions (toString names) whose hot key failed to register, in action order.
    QStringList failedHotkeys() const;
    // Tries again, now, the hot keys that another application held; they are also tried again on
    // every change of the keyboard layout and every takenRetryMs while one of them is taken.
    void retryTakenHotkeys();
    // Tests shorten the wait between tries.
    void setTakenRetryInterval(int ms);

    void startOptionKeyMonitor();
    void stopOptionKeyMonitor();
    // The held modifiers changed; drives the Option tap.
    void handleFlagsChanged(ModifierKeys flags);
    // A key other than a modifier went down.
    void handleOtherKeyPressed();
    // A registered hot key was pressed; returns 0, or eventNotHandledStatus when signed out.
    int handleHotkeyEvent(quint32 id);

    // Carbon modifier mask to modifier keys, and back.
    static ModifierKeys modifierKeysFromCarbon(qint64 modifiers);
    static int carbonModifiers(ModifierKeys keys);

    std::function<void()> onQuickActionsTriggered;
    std::function<void()> onFloatingChatTriggered;
    std::function<void()> onHistoryTriggered;
    std::function<void()> onOptionKeyTapped;

signals:
    void isOptionKeyMonitorActiveChanged();
    void failedHotkeysChanged();

private:
    struct Shortcut {
        qint64 keyCode = 0;
        qint64 modifiers = 0;
    };
    void installEventHandler();
    bool registerPlatformHotkey(Action action, qint64 keyCode, qint64 modifiers);
    void dispatchHotkeyAction(quint32 id);
    void handleRegrab(quint32 id, int status);
    void ungrabHotkey(Action action);
    struct Failure {
        int status = 0;
        qint64 keyCode = 0;
        LayoutSwitch layoutSwitch;
        bool operator==(const Failure&) const = default;
    };
    // The failure of a registration of `keyCode` under `id` with `status`; none for 0.
    std::optional<Failure> failureFor(quint32 id, int status, qint64 keyCode) const;
    std::optional<Failure> failureOf(Action action) const;
    void setFailure(Action action, std::optional<Failure> failure);
    void release(bool anotherModifierHeld);
    void setOptionKeyMonitorActive(bool active);

    CapturePlatform m_platform;
    QTimer* m_takenRetry;
    bool m_isOptionKeyMonitorActive = false;
    bool m_hotkeysAllowed = true;
    // The hot keys the platform holds: grabbed, or waiting for a layout that has their key.
    std::map<QString, quint32> m_registeredHotkeys;
    std::map<Action, Shortcut> m_currentShortcuts;
    std::map<Action, Failure> m_failures;
    std::optional<qint64> m_optionKeyDownTime;
    bool m_wasOptionKeyAlone = true;
    ModifierKeys m_lastFlags;
};
