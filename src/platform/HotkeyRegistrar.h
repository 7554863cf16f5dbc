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

    virtual ~HotkeyRegistrar() = default;

    // Grabs the keys that type `keysym` (see KeyboardLayout) with exactly `modifiers` under `id`:
    // those known by the symbol or typing it on a level the modifiers reach, never one that needs
    // another modifier (AltGr) to type it.
    // Returns 0 on success, otherwise a non-zero status (takenStatus when another client holds
    // the combination). A combination is held from a grab that returns 0 or noKeyStatus until
    // ungrab(): one without a key waits for a layout that gives it one.
    virtual int grab(quint32 id, quint32 keysym, ModifierKeys modifiers) = 0;
    virtual void ungrab(quint32 id) = 0;

    // A grabbed combination was pressed; runs on the main thread.
    std::function<void(quint32 id)> onPressed;
    // The keyboard layout or its group changed and the grab of held `id` was made again on the
    // key that now carries its symbol; `status` as grab() returns it (non-zero: the combination
    // is not grabbed now, and stays held, waiting for the next change).
    std::function<void(quint32 id, int status)> onRegrabbed;
};
