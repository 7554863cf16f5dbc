#pragma once

#include "platform/GlobalInput.h"

#include <QString>

#include <functional>

// System-wide key combinations: a grabbed combination reaches this process whichever application
// has the focus.
class HotkeyRegistrar {
public:
    // The status of a combination that another client (often the window manager) holds.
    static constexpr int takenStatus = 10;
    // The status of a combination whose symbol no key has in the layout in use.
    static constexpr int noKeyStatus = -2;
    // The status when the display cannot be reached at all.
    static constexpr int noDisplayStatus = -1;
    // The status of a combination that the layout switch of the keyboard in use takes: its
    // modifiers, or its modifiers with its key, pressed together switch the layout group instead
    // (Alt+Shift where Alt+Shift switches the layout); see layoutSwitch().
    static constexpr int layoutSwitchStatus = -4;
    // The status of a combination whose symbol the layout in use types only with AltGr (or a key
    // of its kind), which no shortcut holds: it waits for its key as with noKeyStatus.
    static constexpr int altGrKeyStatus = -5;

    // What of a combination switches the layout: some of its modifiers, or its modifiers with
    // its key.
    struct LayoutSwitch {
        ModifierKeys modifiers;
        bool withKey = false;
        bool operator==(const LayoutSwitch&) const = default;
    };

    virtual ~HotkeyRegistrar() = default;

    // Grabs the keys that type `keysym` (see KeyboardLayout) with exactly `modifiers` under `id`:
    // those known by the symbol or typing it on a level the modifiers reach, never one that needs
    // another modifier (AltGr) to type it, and never one that another of the held combinations
    // with the same modifiers types in the group in use (a key types one symbol there).
    // Returns 0 on success, otherwise a non-zero status (takenStatus when another client holds
    // the combination). A combination is held from a grab that returns 0, takenStatus,
    // noKeyStatus, altGrKeyStatus or layoutSwitchStatus until ungrab(): one without a key waits
    // for a layout that gives it one, and a taken one is tried again with each layout change and
    // retryTaken().
    virtual int grab(quint32 id, quint32 keysym, ModifierKeys modifiers) = 0;
    virtual void ungrab(quint32 id) = 0;
    // For a held combination whose status is layoutSwitchStatus: what of it switches the layout.
    virtual LayoutSwitch layoutSwitch(quint32 id) const = 0;
    // Tries again, now, the held combinations that another client held; what changes is reported
    // through onRegrabbed.
    virtual void retryTaken() = 0;

    // Whether a combination with `status` is held (see grab()).
    static bool isHeld(int status) {
        return status == 0 || status == takenStatus || status == noKeyStatus ||
               status == altGrKeyStatus || status == layoutSwitchStatus;
    }

    // A grabbed combination was pressed; runs on the main thread.
    std::function<void(quint32 id)> onPressed;
    // The keyboard layout or its group changed, or the held combinations did, and the grab of
    // held `id` was made again (on the key that now carries its symbol, or tried again where it
    // was taken); `status` as grab() returns it (non-zero: the combination is not working now,
    // and stays held, waiting for the next change).
    std::function<void(quint32 id, int status)> onRegrabbed;
};
